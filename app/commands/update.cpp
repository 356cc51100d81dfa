/*
 * Connects the page to the updater: one command checks for an update, the other installs it and is
 * also given the host and the configured program.
 */
#include "app/commands/commands.hpp"
#include "app/platform/updater.hpp"

namespace ombrel_lib {
namespace {

// Passed on as a function, not called here, so the update code decides when an updater is prepared
// and receives its error.
update::Result<std::unique_ptr<update::Updater>> configured_updater() {
    return update::prepare(update::configured_settings());
}

Outcome check_update(const CommandContext&) {
    return update::check_update(configured_updater);
}

Outcome install_update(const CommandContext& context) {
    return update::install_update(configured_updater, context.host, update::configured_settings().program);
}

}  // namespace

void add_update_commands(CommandTable& table) {
    table.add(command("check_update", Mode::Async, check_update));
    table.add(command("install_update", Mode::Async, install_update));
}

}  // namespace ombrel_lib
