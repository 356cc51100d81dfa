#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/result.hpp"

// Element formulas as users type them ("C6 H14 O6", "N H4 Cl O4") and as the page shows them.
namespace ombrel_lib {

// (row of ELEMENT_TABLE, atoms per formula unit), each element once, in the order it first appears.
using ElementCounts = std::vector<std::pair<std::size_t, double>>;

// Reads a typed formula. White space anywhere is ignored; an element given twice has its counts added.
// The one message for the user when the text is not a formula.
tavix_core::Result<ElementCounts> parse_formula(std::string_view text);

// "C6 H14 O6": each symbol in element case, its count unless exactly 1, as the shortest plain decimal
// that reads back as the same value.
std::string formula_text(std::span<const std::pair<std::size_t, double>> counts);

}  // namespace ombrel_lib
