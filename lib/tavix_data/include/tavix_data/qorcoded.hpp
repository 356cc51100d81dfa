#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/ingredient.hpp"

// The fixed-column QORCODED ingredient file: one ingredient per line, columns 1-4 flags, 5-9 a
// sequence number, 10-39 the name, 40-69 six element groups (count I3, symbol A2), 70-74 the heat of
// formation in cal/g, 75-80 the density in lb/in3. Lines beginning with "*" or "+" are not records.
namespace tavix_data::qorcoded {

struct ParseResult {
    std::vector<tavix_core::ingredient::Ingredient> ingredients;  // in line order
    std::vector<std::string> warnings;                            // one per record skipped for an unknown element
};

// Reads a whole QORCODED text. Never fails: a line it cannot use is skipped, with a warning only when
// it names an element symbol that is not in the element table.
ParseResult parse(std::string_view text);

// The category of a record: the first character of the trimmed flags when there are any, otherwise
// the words of the name.
tavix_core::ingredient::IngredientCategory category_of(std::string_view flags, std::string_view name);

}  // namespace tavix_data::qorcoded
