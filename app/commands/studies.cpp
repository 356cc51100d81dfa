/*
 * Runs studies that vary a recipe: sweeps, two-ingredient maps and the search for a best share.
 * Each handler passes the state and the request to the study and turns its result into JSON; a
 * study that fails answers with its error and no partial list.
 */
#include "app/commands/commands.hpp"
#include "app/studies/map.hpp"
#include "app/studies/optimize.hpp"
#include "app/studies/sweep.hpp"
#include "app/studies/workers.hpp"

namespace ombrel_lib {
namespace {

// Calls the to_json overload for the record's type and keeps the order of the records. No records
// give an empty array, not null.
template <typename Record>
json::Value json_list(const std::vector<Record>& records) {
    json::Value list = json::Value::array();
    for (const Record& record : records) list.push_back(to_json(record));
    return list;
}

Outcome sweep_command(const CommandContext& context, SweepRequest req) {
    // The sweep and the map are told how many processors they may use; optimize takes no such
    // argument.
    auto points = sweep(context.state, req, study_processors());
    if (!points) return Outcome::failure(points.error());
    return json_list(*points);
}

Outcome sweep_map_command(const CommandContext& context, MapRequest req) {
    auto cells = sweep_map(context.state, req, study_processors());
    if (!cells) return Outcome::failure(cells.error());
    return json_list(*cells);
}

Outcome optimize_command(const CommandContext& context, OptimizeRequest req) {
    auto best = optimize(context.state, req);
    if (!best) return Outcome::failure(best.error());
    return to_json(*best);
}

}  // namespace

void add_studies_commands(CommandTable& table) {
    table.add(command("sweep", Mode::Async, sweep_command, arg::record("req", read_sweep_request)));
    table.add(command("sweep_map", Mode::Async, sweep_map_command, arg::record("req", read_map_request)));
    table.add(command("optimize", Mode::Async, optimize_command, arg::record("req", read_optimize_request)));
}

}  // namespace ombrel_lib
