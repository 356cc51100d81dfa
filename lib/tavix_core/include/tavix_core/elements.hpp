#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tavix_core::elements {

struct Element {
    std::string_view symbol;  // upper-case ASCII, one or two characters
    double weight;            // g/mol, the column in effect everywhere
    double legacy_weight;     // an older weight, used only with the solve's `use_legacy_weights`
};

inline constexpr std::size_t ELEMENT_COUNT = 99;

// Rows 0-85 hydrogen to radon, 86 deuterium, 87-93 RA TH PA U NP PU ES, 94-98 the placeholders
// U1-U5 with the weights of BE, B, MG, AL and C. A row index is the identity stored in formulas.
extern const std::array<Element, ELEMENT_COUNT> ELEMENT_TABLE;

// The row whose symbol equals `symbol` after trimming white space and upper-casing a-z.
std::optional<std::size_t> lookup(std::string_view symbol);

// Row access for readers holding an index; an index outside the table is a program fault.
const Element& row(std::size_t index);

}  // namespace tavix_core::elements
