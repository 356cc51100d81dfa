#include "app/commands/commands.hpp"
#include "app/config.hpp"

namespace ombrel_lib {
namespace {

Outcome app_version(const CommandContext&) {
    return json::Value(std::string(app_config().version));
}

}  // namespace

void add_shell_commands(CommandTable& table) {
    table.add(command("app_version", Mode::Sync, app_version));
}

}  // namespace ombrel_lib
