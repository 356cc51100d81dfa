/*
 * Hands propellants to other motor programs and reads a firing back from one. The save commands
 * write a new file where the user chooses; the add commands change a list or library that another
 * program also uses, so they go through a lock and a backup or through the library's own
 * publishing. Input is validated or built into a document before a dialog opens or a file is
 * touched. Both list adds share add_to_list, which takes the format's functions as parameters.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "app/commands/commands.hpp"
#include "app/platform/config.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "app/siblings/brakel.hpp"
#include "app/siblings/burnsim.hpp"
#include "app/siblings/openmotor.hpp"
#include "app/siblings/publish.hpp"

namespace ombrel_lib {
namespace {

// Names this program and its version as the source of a document; the saved file and the library
// entry use the same text.
std::string brakel_generator() {
    return "Ombrel " + std::string(app_config().version);
}

Outcome brakel_save(const CommandContext& context, brakel::Propellant propellant, std::string suggested) {
    // Built before the dialog opens, so a propellant that makes no document fails without asking
    // the user for a path.
    auto built = brakel::Propellant::document(propellant, brakel_generator());
    if (!built) return Outcome::failure(built.error());
    const auto chosen = file_dialogs::choose_save(
        context.host, SaveDialog{"", {FileFilter{"Brakel propellant (*.vmprop)", {"vmprop"}}}, suggested});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    // Replaced whole, so a failed write leaves the file the user chose as it was.
    if (auto written = library::replace_file(*chosen.path, *built, {.follow_link = true}); !written) {
        return Outcome::failure(std::move(written.error().cause));
    }
    return json::Value(library::display_text(*chosen.path));
}

// The published outcome is left to add_to_library. Leaving out replace_other means false, so
// replacing has to be asked for explicitly.
Outcome brakel_library_add(const CommandContext&, brakel::Propellant propellant, std::optional<bool> replace_other) {
    if (auto checked = propellant.validate(); !checked) return Outcome::failure(checked.error());
    const auto folder = shared_folder("Velmora", "Propellants");
    if (!folder) return Outcome::failure(folder.error());
    auto published = library::add_to_library(*folder, propellant, brakel_generator(), replace_other.value_or(false));
    if (!published) return Outcome::failure(published.error());
    return library::to_json(*published);
}

// The answer of an add to another program's list: what happened, and the list's path.
json::Value outcome(std::string_view status, const std::filesystem::path& list) {
    json::Value answer = json::Value::object();
    answer["status"] = status;
    answer["path"] = library::display_text(list);
    return answer;
}

// The error_code overload keeps a failed status query from throwing. A path whose status cannot be
// told at all counts as not there, as does a link that leads nowhere. A folder at that path does
// count as there.
bool file_there(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(path, error));
}

// Adds a propellant to another program's own list, `what` in the user's texts: "missing" when there is no such
// file; "exists" when `same` finds an entry of its name in `entries(text)` and `replace` is false; else the text
// `merge(text)` gives replaces the list, the earlier text kept as a backup, and `updated` says whether an entry of
// the name took the new numbers.
template <class Entries, class Same, class Merge, class Updated>
Outcome add_to_list(const std::filesystem::path& list, std::string_view what, bool replace, Entries entries, Same same,
                    Merge merge, Updated updated) {
    // Tested before the lock is taken, so a user without the other program gets the answer
    // "missing", not a lock or read error. This function does not create the list.
    if (!file_there(list)) return outcome("missing", list);
    // Held from the read to the rename, so two adds never splice into the same text.
    const auto lock = library::lock_store(list);
    if (!lock) return Outcome::failure(fmt::format("Could not write {}: {}", what, lock.error().message));
    auto read = library::read_file(list, {.utf8 = true});
    if (!read) return Outcome::failure(fmt::format("Could not read {}: {}", what, read.error().message));
    // A reference into read, which therefore has to live until the backup is written below.
    const auto& text = *read;
    // A list whose entries cannot be read stops the add here, before anything is written, so a
    // damaged list is left as it is.
    auto found = entries(text);
    if (!found) return Outcome::failure(found.error());
    // With replace false, an entry of the same name ends the call with the file untouched. With
    // replace true the search is skipped and merge decides between changing an entry and adding
    // one.
    if (!replace && std::any_of(found->begin(), found->end(), same)) return outcome("exists", list);
    auto merged = merge(text);
    if (!merged) return Outcome::failure(merged.error());
    // Gets both the text read under the lock and the merged one, so the backup holds exactly what
    // the merge started from.
    if (auto written = library::replace_keeping_backup(list, text, merged->text); !written) {
        return Outcome::failure(fmt::format("Could not write {}: {}", what, written.error().message));
    }
    // The member pointer lets one template serve two result types: Merged::updated for BurnSim and
    // Merged::replaced for openMotor. Unary * binds before .*, so this reads the flag of the
    // merged value.
    return outcome(*merged.*updated ? "updated" : "added", list);
}

Outcome burnsim_add(const CommandContext&, burnsim::Propellant propellant, bool replace) {
    if (auto checked = propellant.validate(); !checked) return Outcome::failure(checked.error());
    const auto documents = folders::documents();
    if (!documents) return Outcome::failure("Could not find the Documents folder: unknown path");
    // The lambdas hold propellant by reference, which is sound because add_to_list calls them
    // before it returns and does not keep them.
    return add_to_list(
        *documents / burnsim::LIST_NAME, "BurnSim's propellant list", replace, burnsim::propellants,
        [&](const burnsim::Found& entry) { return burnsim::same_name(entry.name, propellant.name); },
        [&](std::string_view text) { return burnsim::merge(text, propellant); }, &burnsim::Merged::updated);
}

Outcome burnsim_save(const CommandContext& context, burnsim::Propellant propellant, std::string suggested) {
    if (auto checked = propellant.validate(); !checked) return Outcome::failure(checked.error());
    const auto chosen = file_dialogs::choose_save(
        context.host, SaveDialog{"", {FileFilter{"BurnSim propellant list", {"xml"}}}, suggested});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    // The file is a complete list with this one entry, not a fragment. It takes the place of the
    // chosen file and is not merged into it; burnsim_add is the command that merges.
    const std::string list = "<Propellants>" + propellant.element() + "</Propellants>";
    if (auto written = library::replace_file(*chosen.path, list, {.follow_link = true}); !written) {
        return Outcome::failure(std::move(written.error().cause));
    }
    return json::Value(library::display_text(*chosen.path));
}

// The same steps as burnsim_add, but the library lies under the user data folder and not under
// Documents. If that folder is unknown the call fails, while a known folder without the library
// answers "missing".
Outcome openmotor_add(const CommandContext&, openmotor::Propellant propellant, bool replace) {
    if (auto checked = propellant.validate(); !checked) return Outcome::failure(checked.error());
    const auto data = folders::user_data();
    if (!data) return Outcome::failure("Could not find the user data folder: unknown path");
    return add_to_list(
        *data / "openMotor" / openmotor::LIBRARY_NAME, "openMotor's propellant library", replace, openmotor::names,
        [&](const std::string& name) { return openmotor::same_name(name, propellant.name); },
        [&](std::string_view text) { return openmotor::merge(text, propellant); }, &openmotor::Merged::replaced);
}

Outcome openmotor_import_firing(const CommandContext& context) {
    const auto chosen =
        file_dialogs::choose_open(context.host, OpenDialog{"", {FileFilter{"openMotor motor", {"ric"}}}});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    // Refers to the optional inside chosen, which was found to hold a path just above.
    const auto& path = chosen.path;
    auto text = library::read_file(*path, {.utf8 = true});
    if (!text) return Outcome::failure(std::move(text.error().message));
    auto motor = openmotor::firing(*text);
    if (!motor) return Outcome::failure(motor.error());
    auto& firing = *motor;
    // The label comes from the file's path, not from its text, so it has to be set after parsing
    // and before the firing is turned into JSON.
    firing.label = openmotor::import_label(*path);
    return openmotor::to_json(firing);
}

}  // namespace

void add_siblings_commands(CommandTable& table) {
    // The record counts a key given twice once, with its later value.
    const auto propellant = arg::generic(arg::record("propellant", brakel::read_propellant));
    // The one propellant argument serves both Brakel commands, so they accept the same record and
    // cannot drift apart.
    table.add(command("brakel_save", Mode::Async, brakel_save, propellant, arg::text("suggested")));
    table.add(command("brakel_library_add", Mode::Async, brakel_library_add, propellant,
                      arg::optional(arg::boolean("replace_other"))));
    // Here replace is required, unlike the optional replace_other above: the page must say whether
    // an entry of the same name may be changed.
    table.add(command("burnsim_add", Mode::Async, burnsim_add, arg::record("propellant", burnsim::read_propellant),
                      arg::boolean("replace")));
    table.add(command("burnsim_save", Mode::Async, burnsim_save, arg::record("propellant", burnsim::read_propellant),
                      arg::text("suggested")));
    table.add(command("openmotor_add", Mode::Async, openmotor_add,
                      arg::record("propellant", openmotor::read_propellant), arg::boolean("replace")));
    table.add(command("openmotor_import_firing", Mode::Async, openmotor_import_firing));
}

}  // namespace ombrel_lib
