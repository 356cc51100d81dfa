/*
 * Builds the built-in ingredient list on first use and gives callers a reference to that one copy.
 * The QORCODED records come first and the extra ingredients follow in their own order.
 */
#include "tavix_data/ingredients.hpp"

#include <string>

#include "tavix_core/fault.hpp"
#include "tavix_core/json.hpp"
#include "tavix_data/built_once.hpp"
#include "tavix_data/cp_solid.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/presets.hpp"
#include "tavix_data/qorcoded.hpp"

namespace tavix_data {
namespace {

using tavix_core::ingredient::Ingredient;

std::vector<Ingredient> build_ingredient_list() {
    // The compiled-in file reads without warnings; the reader's warnings serve user files.
    auto ingredients = qorcoded::parse(data_file("QORCODED.DAF")).ingredients;
    for (auto& extra : presets::parse_extra_ingredients()) ingredients.push_back(std::move(extra));
    const auto cp_solids = cp_solid::parse(data_file("ingredient_cp_solid.json"));
    if (!cp_solids) throw tavix_core::ProgramFault("ingredient_cp_solid.json: " + cp_solids.error().message);
    // This runs after both sources are in the list, so heat capacities reach the extra ingredients
    // too.
    cp_solid::apply(*cp_solids, ingredients);
    return ingredients;
}

}  // namespace

const std::vector<Ingredient>& builtin_ingredients() {
    // The static local outlives each call, which keeps the returned reference valid.
    static BuiltOnce<std::vector<Ingredient>> table;
    return table.get(build_ingredient_list);
}

}  // namespace tavix_data
