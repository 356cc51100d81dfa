// Element formulas as users type them: whatever reads must write as text that reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/formulation/formula.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = ombrel_lib::parse_formula(text);
    if (!read) return 0;
    const auto* counts = &*read;
    for (const auto& [element, count] : *counts) {
        if (!std::isfinite(count) || !(count > 0.0)) std::abort();
    }
    const auto again = ombrel_lib::parse_formula(ombrel_lib::formula_text(*counts));
    if (!again || *again != *counts) std::abort();
    return 0;
}
