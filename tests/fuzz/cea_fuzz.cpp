// NASA's thermo.inp and trans.inp forms, and the legacy species file, as their readers take them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavix_data/cea.hpp"
#include "tavix_data/janinput.hpp"
#include "tavix_data/trans.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the reader, so one corpus serves all three.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            (void)tavix_data::cea::parse(text);
            break;
        case 1:
            (void)tavix_data::trans::parse(text);
            break;
        default:
            (void)tavix_data::janinput::parse(text);
            break;
    }
    return 0;
}
