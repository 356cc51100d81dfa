/*
 * Takes a recipe from the page's JSON to the engine's ingredients. The readers only check shape
 * and number type; `resolve_weighed` then drops lines without a usable weight and looks up the
 * others through `resolve`, which chooses the custom store or the built-in list by the id alone.
 * `resolve_items` adds the refusal of an empty recipe, and `engine_items` comes last, because it
 * gives up the ids.
 */
#include "app/formulation/solve_request.hpp"

#include <cmath>

#include "app/formulation/custom_store.hpp"
#include "tavix_data/ingredients.hpp"

namespace ombrel_lib {
namespace {

// NaN and the infinities fail `isfinite`, so such a line is passed over like one of 0 or -5 grams,
// not reported.
bool weighed(double grams) {
    return std::isfinite(grams) && grams > 0.0;
}

}  // namespace

Result<std::uint64_t> read_id(const json::Value& value) {
    // Taken first so that ids above the signed 64-bit maximum are kept whole.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        // A whole number built in the program rather than parsed may be held signed.
        const auto number = value.get<std::int64_t>();
        if (number >= 0) return static_cast<std::uint64_t>(number);
        return Error{invalid_value(value, "u64")};
    }
    return Error{invalid_type(value, "u64")};
}

Result<std::vector<ItemReq>> read_item_reqs(const json::Node& node) {
    return read_list<ItemReq, json::read_record<ItemReq>>(node);
}

Result<SolveRequest> read_solve_request(const json::Node& node) {
    return json::read_record<SolveRequest>(node);
}

tavix_core::Result<tavix_core::ingredient::Ingredient> resolve(const AppState& state, std::uint64_t id) {
    if (id >= FIRST_CUSTOM_ID) return resolve_custom(state, id);
    const auto& builtin = tavix_data::builtin_ingredients();
    // Positions count from 0: with 100 entries, id 99 is the last one and 100 is refused. The
    // indexing below has no check of its own.
    if (id >= builtin.size()) {
        return tavix_core::fail("Unknown ingredient #" + std::to_string(id), tavix_core::ErrorKind::NotFound);
    }
    return builtin[id];
}

tavix_core::Result<std::vector<ResolvedLine>> resolve_weighed(const AppState& state,
                                                              const std::vector<ItemReq>& items) {
    std::vector<ResolvedLine> lines;
    for (const ItemReq& item : items) {
        // Tested before the id is looked up, so a line of 0 grams with an unknown id does not fail
        // the recipe.
        if (!weighed(item.grams)) continue;
        auto resolved = resolve(state, item.index);
        if (!resolved) return std::move(resolved.error());
        // An id that occurs on two lines gives two entries; their weights are not added up.
        lines.push_back({std::move(*resolved), item.grams, item.index});
    }
    return lines;
}

tavix_core::Result<std::vector<ResolvedLine>> resolve_items(const AppState& state, const std::vector<ItemReq>& items) {
    auto lines = resolve_weighed(state, items);
    // A failed lookup has no list to test, so it skips this check and goes back with its own
    // error.
    if (lines && lines->empty()) return tavix_core::fail("Add at least one ingredient with a weight above zero.");
    return lines;
}

std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> engine_items(std::vector<ResolvedLine> lines) {
    std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> items;
    items.reserve(lines.size());
    for (ResolvedLine& line : lines) items.emplace_back(std::move(line.ingredient), line.grams);
    return items;
}

}  // namespace ombrel_lib
