// A readiness request as the Erosive Burning view sends it: read, evaluated and answered.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/erosive/readiness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace json = tavix_core::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = json::read_document(text, ombrel_lib::read_readiness_request);
    if (request) {
        (void)json::dump(ombrel_lib::to_json(ombrel_lib::erosive_readiness(*request)));
    }
    return 0;
}
