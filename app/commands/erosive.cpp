#include <string>
#include <utility>

#include "app/commands/commands.hpp"
#include "app/erosive/help.hpp"
#include "app/erosive/readiness.hpp"
#include "app/erosive/registry.hpp"
#include "app/platform/folders.hpp"

namespace ombrel_lib {
namespace {

// Reads the shared file anew on every call; nothing is kept, written or created.
Outcome erosive_fields(const CommandContext&) {
    auto state = erosive::field_registry(folders::documents());
    if (!state) return Outcome::failure(state.error());
    return tavix_eb::fields::to_json(*state);
}

// Runs on the task pool: the file is read anew on every call, and a file that does not read is not found.
Outcome erosive_registry(const CommandContext&) {
    auto state = erosive::method_registry(folders::documents());
    if (!state) return Outcome::failure(state.error());
    return tavix_eb::registry::to_json(*state);
}

// Pure: the method, the field registry and the document all come with the call.
Outcome erosive_readiness_command(const CommandContext&, ReadinessRequest req) {
    return to_json(erosive_readiness(req));
}

Outcome erosive_field_help_command(const CommandContext&, std::string key, std::string method) {
    return tavix_eb::help::to_json(erosive_field_help(key, method));
}

}  // namespace

void add_erosive_commands(CommandTable& table) {
    table.add(command("erosive_fields", Mode::Sync, erosive_fields));
    table.add(
        command("erosive_field_help", Mode::Sync, erosive_field_help_command, arg::text("key"), arg::text("method")));
    table.add(command("erosive_registry", Mode::Async, erosive_registry));
    table.add(command("erosive_readiness", Mode::Sync, erosive_readiness_command,
                      arg::record("req", read_readiness_request)));
}

}  // namespace ombrel_lib
