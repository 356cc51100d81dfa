#include <variant>

#include "app/commands/commands.hpp"
#include "app/studies/map.hpp"
#include "app/studies/optimize.hpp"
#include "app/studies/sweep.hpp"
#include "app/studies/workers.hpp"

namespace ombrel_lib {
namespace {

template <typename Record>
json::Value json_list(const std::vector<Record>& records) {
    json::Value list = json::Value::array();
    for (const Record& record : records) list.push_back(to_json(record));
    return list;
}

Outcome sweep_command(const CommandContext& context, SweepRequest req) {
    auto points = sweep(context.state, req, study_processors());
    if (auto* message = std::get_if<std::string>(&points)) return Outcome::failure(std::move(*message));
    return json_list(std::get<std::vector<SweepPoint>>(points));
}

Outcome sweep_map_command(const CommandContext& context, MapRequest req) {
    auto cells = sweep_map(context.state, req, study_processors());
    if (auto* message = std::get_if<std::string>(&cells)) return Outcome::failure(std::move(*message));
    return json_list(std::get<std::vector<MapCell>>(cells));
}

Outcome optimize_command(const CommandContext& context, OptimizeRequest req) {
    auto best = optimize(context.state, req);
    if (auto* message = std::get_if<std::string>(&best)) return Outcome::failure(std::move(*message));
    return to_json(std::get<SweepPoint>(best));
}

}  // namespace

void add_studies_commands(CommandTable& table) {
    table.add(command("sweep", Mode::Async, sweep_command, arg::record("req", read_sweep_request)));
    table.add(command("sweep_map", Mode::Async, sweep_map_command, arg::record("req", read_map_request)));
    table.add(command("optimize", Mode::Async, optimize_command, arg::record("req", read_optimize_request)));
}

}  // namespace ombrel_lib
