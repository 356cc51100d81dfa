#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/formulation/solve_request.hpp"
#include "tavix_core/hazards.hpp"

namespace ombrel_lib {
namespace {

// The flags are advisory, but an id that cannot be resolved fails the whole call: flags for only the
// lines that did resolve would read as the recipe's whole story.
Outcome check_hazards(const CommandContext& context, std::vector<ItemReq> items, std::optional<double> chamber_t_k) {
    auto lines = resolve_weighed(context.state, items);
    if (!lines) return Outcome::failure(std::move(lines.error().message));
    const auto recipe = engine_items(std::move(*lines));
    return json::Value(tavix_core::hazards::check(recipe, chamber_t_k));
}

}  // namespace

void add_hazard_commands(CommandTable& table) {
    table.add(command("check_hazards", Mode::Sync, check_hazards, arg::record("items", read_item_reqs),
                      arg::optional(arg::number("chamber_t_k"))));
}

}  // namespace ombrel_lib
