#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/formulation/app_state.hpp"
#include "app/platform/dispatcher.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/result.hpp"

// A solve as the page asks for it, and the turning of its recipe lines into the engine's ingredients.
// Every command that takes ingredient ids resolves them here, so an id means the same and fails with the
// same words everywhere.
namespace ombrel_lib {

// One recipe line.
struct ItemReq {
    std::uint64_t index = 0;  // a position in the built-in list, or a custom id (FIRST_CUSTOM_ID and above)
    double grams = 0.0;
};

struct SolveRequest {
    std::vector<ItemReq> items;
    double chamber_psi = 0.0;
    double exit_psi = 0.0;
    std::string database;  // exactly "legacy" for the legacy species set; any other text for the CEA set
    bool allow_ions = false;
};

// A JSON integer of zero or above, as ids and counts are sent; 3.0 and -1 are refused.
Result<std::uint64_t> read_id(const json::Value& value);
// An id or count as a field of the page's records.
inline constexpr auto id_field = json::read_only(read_id);

// The page's records, read as an object by key or an array by position ([items, chamber, exit, database]
// with an optional fifth `allow_ions`; [index, grams]). Nothing is range-checked here. `index` takes only a
// JSON integer of zero or above. The studies' and the data sheet's requests hold a solve request as a field.
void fields(auto& each, json::Of<ItemReq> auto& item) {
    each.record("ItemReq");
    each.required("index", item.index, id_field);
    each.required("grams", item.grams, number_field);
}

void fields(auto& each, json::Of<SolveRequest> auto& request) {
    each.record("SolveRequest");
    each.required("items", request.items, json::array_of(json::record_field<ItemReq>));
    each.required("chamber_psi", request.chamber_psi, number_field);
    each.required("exit_psi", request.exit_psi, number_field);
    each.required("database", request.database, text_field);
    each.optional("allow_ions", request.allow_ions, boolean_field);
}

Result<std::vector<ItemReq>> read_item_reqs(const json::Node& node);
Result<SolveRequest> read_solve_request(const json::Node& node);

// A recipe line ready for the engine. The id stays beside the ingredient so a study can find the line it
// varies.
struct ResolvedLine {
    tavix_core::ingredient::Ingredient ingredient;  // the caller's own copy
    double grams = 0.0;
    std::uint64_t id = 0;
};

// A copy of the ingredient with this id: a custom one looked up under `custom_store` alone, a built-in one
// from the built-in list. "Unknown ingredient #{id}" past the end of the built-in list.
tavix_core::Result<tavix_core::ingredient::Ingredient> resolve(const AppState& state, std::uint64_t id);

// The lines whose weight is a finite number above 0, resolved in recipe order; the other lines are passed
// over without a look at their ids. The first failure of `resolve`; no line left is no failure here.
tavix_core::Result<std::vector<ResolvedLine>> resolve_weighed(const AppState& state, const std::vector<ItemReq>& items);

// `resolve_weighed` for a solve: "Add at least one ingredient with a weight above zero." when no line is left.
tavix_core::Result<std::vector<ResolvedLine>> resolve_items(const AppState& state, const std::vector<ItemReq>& items);

// The lines as the engine takes them: (ingredient, grams), ids dropped.
std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> engine_items(std::vector<ResolvedLine> lines);

}  // namespace ombrel_lib
