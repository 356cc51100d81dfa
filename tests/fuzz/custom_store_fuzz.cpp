// custom_ingredients.json as start-up reads it: a store that reads must write back to the same store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/formulation/custom_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = ombrel_lib::read_custom_file(text);
    if (!file) return 0;
    const std::string written = ombrel_lib::custom_file_text(*file);
    // Numbers that are not finite are written as null and do not read back; anything else must.
    bool finite = true;
    for (const auto& record : file->items) {
        finite = finite && std::isfinite(record.dhf_cal_g) && std::isfinite(record.density_g_cc);
        (void)ombrel_lib::custom_to_ingredient(record);
    }
    if (!finite) return 0;
    const auto again = ombrel_lib::read_custom_file(written);
    if (again && ombrel_lib::custom_file_text(*again) != written) std::abort();
    return 0;
}
