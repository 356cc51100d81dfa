#pragma once
#include <vector>

#include "tavix_core/ingredient.hpp"

namespace tavix_data {

// The built-in ingredient library: the records of the compiled-in QORCODED file in line order, then
// the extra ingredients in file order, with solid heat capacities joined in by exact name. An
// ingredient's position is its id. Built on first use and shared read-only afterwards.
const std::vector<tavix_core::ingredient::Ingredient>& builtin_ingredients();

}  // namespace tavix_data
