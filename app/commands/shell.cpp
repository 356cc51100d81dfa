#include "app/commands/commands.hpp"
#include "app/platform/config.hpp"
#include "app/platform/lifecycle.hpp"

namespace ombrel_lib {
namespace {

Outcome app_version(const CommandContext&) {
    return json::Value(std::string(app_config().version));
}

Outcome arm_close_guard(const CommandContext&) {
    CLOSE_GUARD.store(true);
    return json::Value();
}

// The page's own way out after it has asked about unsaved work: the close guard is not consulted.
Outcome quit_app(const CommandContext& context) {
    context.host.quit(0);
    return json::Value();
}

}  // namespace

void add_shell_commands(CommandTable& table) {
    table.add(command("app_version", Mode::Sync, app_version));
    table.add(command("arm_close_guard", Mode::Sync, arm_close_guard));
    table.add(command("quit_app", Mode::Sync, quit_app));
}

}  // namespace ombrel_lib
