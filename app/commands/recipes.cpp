/*
 * Saves and opens recipe files through dialogs, and keeps the list called My propellants in a file
 * of the program's own. The file commands ask for a path first, then leave reading or writing to
 * the storage functions. The list commands ask for no path: they get it from shelf_path on every
 * call and fail with its message when there is none.
 */
#include <optional>
#include <string>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/storage/my_propellants.hpp"
#include "app/storage/recipe_files.hpp"

namespace ombrel_lib {
namespace {

Outcome save_recipe(const CommandContext& context, json::Value recipe, std::optional<std::vector<std::string>> homes) {
    // The suggested name is taken from the recipe here, before the recipe is moved into
    // save_recipe_file below; the two steps cannot change places.
    const auto chosen = file_dialogs::choose_save(
        context.host, SaveDialog{"", {recipe_save_filter()}, suggested_recipe_file_name(recipe)});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    // The optional homes go through as they came, so leaving them out stays distinct from giving
    // an empty list.
    auto saved = save_recipe_file(*chosen.path, std::move(recipe), homes);
    if (!saved) return Outcome::failure(std::move(saved.error().message));
    return saved_to_json(*saved);
}

// The dialog's filter does not vouch for the content: a file that open_recipe_file cannot read
// fails with its message, while closing the dialog answers null.
Outcome open_recipe(const CommandContext& context) {
    const auto chosen = file_dialogs::choose_open(context.host, OpenDialog{"", {recipe_open_filter()}});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    auto opened = open_recipe_file(*chosen.path);
    if (!opened) return Outcome::failure(std::move(opened.error().message));
    return opened_recipe_json(*opened);
}

Outcome list_my_propellants_command(const CommandContext&) {
    const auto path = shelf_path();
    if (!path) return Outcome::failure(path.error().message);
    auto items = list_my_propellants(*path);
    if (!items) return Outcome::failure(std::move(items.error().message));
    // The list is already JSON text and goes out as it is, without being parsed into a
    // json::Value.
    return Outcome::written(std::move(items->json));
}

// The text given as saved and the recipe are separate arguments, and both are stored with the
// entry. The answer is the value save_my_propellant returns on success, not a bare null.
Outcome save_my_propellant_command(const CommandContext&, std::string saved, json::Value recipe) {
    const auto path = shelf_path();
    if (!path) return Outcome::failure(path.error().message);
    const auto replaced = save_my_propellant(*path, saved, recipe);
    if (!replaced) return Outcome::failure(replaced.error().message);
    return json::Value(*replaced);
}

Outcome delete_my_propellant_command(const CommandContext&, std::uint64_t id) {
    const auto path = shelf_path();
    if (!path) return Outcome::failure(path.error().message);
    if (auto deleted = delete_my_propellant(*path, id); !deleted) return Outcome::failure(deleted.error().message);
    return json::Value();
}

}  // namespace

// The two commands that open a dialog are Async, since they wait for the user; the list commands
// are Sync. The argument names and their order here must match the handlers' parameters.
void add_recipe_commands(CommandTable& table) {
    table.add(command("save_recipe", Mode::Async, save_recipe, arg::any("recipe"),
                      arg::optional(arg::record("homes", json::read_texts))));
    table.add(command("open_recipe", Mode::Async, open_recipe));
    table.add(command("list_my_propellants", Mode::Sync, list_my_propellants_command));
    table.add(
        command("save_my_propellant", Mode::Sync, save_my_propellant_command, arg::text("saved"), arg::any("recipe")));
    table.add(command("delete_my_propellant", Mode::Sync, delete_my_propellant_command, arg::integer("id")));
}

}  // namespace ombrel_lib
