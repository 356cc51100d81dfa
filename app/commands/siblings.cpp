#include <filesystem>
#include <string>
#include <variant>

#include "app/commands/commands.hpp"
#include "app/platform/config.hpp"
#include "app/siblings/brakel.hpp"
#include "app/siblings/publish.hpp"
#include "app/storage/library.hpp"

namespace ombrel_lib {
namespace {

std::string brakel_generator() {
    return "Ombrel " + std::string(app_config().version);
}

Outcome brakel_save(const CommandContext& context, brakel::Propellant propellant, std::string suggested) {
    auto built = brakel::Propellant::document(propellant, brakel_generator());
    if (auto* refusal = std::get_if<brakel::Refusal>(&built)) return Outcome::failure(std::move(refusal->text));
    const auto path =
        context.host.save_file(SaveDialog{"", {FileFilter{"Brakel propellant (*.vmprop)", {"vmprop"}}}, suggested});
    if (!path) return json::Value();
    // Replaced whole, so a failed write leaves the file the user chose as it was.
    if (auto failure = library::replace_file(*path, std::get<std::string>(built))) {
        return Outcome::failure(std::move(failure->cause));
    }
    return json::Value(library::display_text(*path));
}

Outcome brakel_library_add(const CommandContext&, brakel::Propellant propellant, std::optional<bool> replace_other) {
    if (auto refusal = propellant.validate()) return Outcome::failure(std::move(*refusal));
    const auto folder = shared_folder("Velmora", "Propellants");
    if (const auto* failure = std::get_if<std::string>(&folder)) return Outcome::failure(*failure);
    auto published = library::add_to_library(std::get<std::filesystem::path>(folder), propellant, brakel_generator(),
                                             replace_other.value_or(false));
    if (auto* failure = std::get_if<std::string>(&published)) return Outcome::failure(std::move(*failure));
    return library::to_json(std::get<library::Published>(published));
}

}  // namespace

void add_siblings_commands(CommandTable& table) {
    // The record counts a key given twice once, with its later value.
    const auto propellant = arg::generic(arg::record("propellant", brakel::read_propellant));
    table.add(command("brakel_save", Mode::Async, brakel_save, propellant, arg::text("suggested")));
    table.add(command("brakel_library_add", Mode::Async, brakel_library_add, propellant,
                      arg::optional(arg::boolean("replace_other"))));
}

}  // namespace ombrel_lib
