#include <string>
#include <utility>
#include <variant>

#include "app/commands/commands.hpp"
#include "app/erosive/fields.hpp"
#include "app/platform/folders.hpp"

namespace ombrel_lib {
namespace {

// Reads the shared file anew on every call; nothing is kept, written or created.
Outcome erosive_fields(const CommandContext&) {
    auto state = erosive::field_registry(folders::documents());
    if (auto* message = std::get_if<std::string>(&state)) return Outcome::failure(std::move(*message));
    return tavix_eb::fields::to_json(std::get<tavix_eb::fields::FieldRegistryState>(state));
}

}  // namespace

void add_erosive_commands(CommandTable& table) {
    table.add(command("erosive_fields", Mode::Sync, erosive_fields));
}

}  // namespace ombrel_lib
