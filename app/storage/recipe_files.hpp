#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/host.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// Recipe files (.omrec): the recipe document the page builds, written where the user chooses and read
// back. Apart from the copy rule the document is opaque here: the page owns its keys.
namespace ombrel_lib {

namespace json = tavix_core::json;

// The save dialog's one filter, and the open dialog's (which also takes plain .json).
FileFilter recipe_save_filter();
FileFilter recipe_open_filter();

// Where a recipe file lives, as the page keeps it among the recipe's homes: "file:" and the path's display
// text with "/" turned to "\" and lower-cased by the full Unicode mapping, so paths that differ only in
// letter case or separators name one home.
std::string recipe_home_file(const std::filesystem::path& path);

// The name the save dialog proposes: the recipe's "name" as it stands when it is a text that is not blank,
// else "propellant"; then ".omrec". "/", NUL and other control characters become "-", so a name that came
// from a file never points the dialog at another folder.
std::string suggested_recipe_file_name(const json::Value& recipe);

// The copy rule: a recipe with an identity ("id") saved to `home` while it is stored elsewhere (`homes`
// given, not empty, and none of them `home` with ASCII letters compared case-insensitively) becomes a new
// propellant: "id", "revision" and "export_hash" are removed. True when they were.
bool remove_identity_for_copy(json::Value& recipe, const std::optional<std::vector<std::string>>& homes,
                              std::string_view home);

// The file's bytes: pretty JSON, every object's keys in ascending byte order, no line end after the last
// brace.
std::string recipe_file_text(const json::Value& recipe);

// The answer of a save: keys "path", "home", "copy".
struct SavedTo {
    std::string path;
    std::string home;
    bool copy = false;
};
json::Value saved_to_json(const SavedTo& saved);

// The answer of an open: keys "recipe", "home".
struct OpenedRecipe {
    json::Value recipe;
    std::string home;
};
json::Value opened_recipe_json(const OpenedRecipe& opened);

// Applies the copy rule for `path` and writes the recipe there through a temporary file and a rename; the
// write's text for the user on failure (an existing file then keeps its content).
tavix_core::Result<SavedTo> save_recipe_file(const std::filesystem::path& path, json::Value recipe,
                                             const std::optional<std::vector<std::string>>& homes);

// Reads any JSON value from the file. The system's text alone when the file cannot be read, "Not a valid
// recipe file: " and the reader's words (with line and column) when it is not JSON.
tavix_core::Result<OpenedRecipe> open_recipe_file(const std::filesystem::path& path);

}  // namespace ombrel_lib
