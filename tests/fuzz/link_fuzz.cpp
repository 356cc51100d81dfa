// ombrel:// links other programs and web pages hand to the program.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/platform/links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ombrel_lib::exchange::parse_link(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
