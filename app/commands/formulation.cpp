/*
 * Answers the page's solve requests and lists the built-in preset propellants. A solve goes in two
 * steps: the request's items are resolved to ingredient lines against the program's state, then
 * the engine runs on them. Either step can fail, and its message is the command's answer.
 */
#include <variant>

#include "app/commands/commands.hpp"
#include "app/formulation/catalogue.hpp"
#include "app/formulation/solve.hpp"
#include "app/formulation/solve_request.hpp"
#include "tavix_data/ingredients.hpp"
#include "tavix_data/presets.hpp"

namespace ombrel_lib {
namespace {

Outcome solve_formulation(const CommandContext& context, SolveRequest req) {
    auto lines = resolve_items(context.state, req.items);
    if (!lines) return Outcome::failure(std::move(lines.error().message));
    // The lines are given up to engine_items here and must not be read afterwards.
    auto solved =
        run_solve(engine_items(std::move(*lines)), req.database, req.allow_ions, req.chamber_psi, req.exit_psi);
    if (!solved) return Outcome::failure(std::move(solved.error().message));
    // The result goes out as text tavix_core has already written, so no json::Value is built from
    // it here.
    return Outcome::written(tavix_core::json::written(*solved));
}

Outcome list_propellants(const CommandContext&) {
    return preset_list(tavix_data::builtin_presets(), tavix_data::builtin_ingredients());
}

}  // namespace

void add_formulation_commands(CommandTable& table) {
    table.add(command("solve_formulation", Mode::Async, solve_formulation, arg::record("req", read_solve_request)));
    table.add(command("list_propellants", Mode::Sync, list_propellants));
}

}  // namespace ombrel_lib
