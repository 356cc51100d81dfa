#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/dispatcher.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// My propellants: the program's own shelf of saved recipes, one file (my_propellants.json) in the
// application data folder. Every command reads the whole file and a change writes it whole again; nothing
// stays in memory between commands.
namespace ombrel_lib {

inline constexpr std::string_view SHELF_FILE_NAME = "my_propellants.json";

// One recipe on the shelf.
struct SavedRecipe {
    std::uint64_t id = 0;  // the shelf's own number, from 1; unrelated to the propellant id inside the recipe
    std::string name;      // the recipe's name, trimmed, as at the last save
    std::string saved;     // the page's local date of the last save, as it sent it
    json::Value recipe;    // the recipe document, its object keys in ascending byte order
};

// The file's content.
struct RecipeShelf {
    std::uint64_t next_id = 0;       // the highest id handed out so far; never goes down
    std::vector<SavedRecipe> items;  // oldest first
};

// Adds the member "id" to an object being built, as an unsigned integer, so it is written in plain decimal
// whatever its size.
void write_id_entry(json::Value& object, std::uint64_t id);

// By key (any order; other keys passed over; a key given twice refused) or by position.
Result<SavedRecipe> read_saved_recipe(const json::Node& node);
Result<RecipeShelf> read_recipe_shelf(const json::Node& node);

// {"id", "name", "saved", "recipe"}.
json::Value saved_recipe_json(const SavedRecipe& item);
// The same, made from the entry's own texts and recipe without copying them.
json::Value saved_recipe_json(SavedRecipe&& item);
// The file's bytes: pretty JSON, "next_id" then "items", no line end after the last brace.
std::string shelf_text(const RecipeShelf& shelf);

// The file's path, or the error saying the application data folder cannot be found.
tavix_core::Result<std::filesystem::path> shelf_path();

// The shelf in the file; an empty shelf only when there is no file. "Could not read your saved
// propellants: {}" when it cannot be read, "Your saved propellants file is damaged ({reader's words}):
// {path}" when it does not read as a shelf.
tavix_core::Result<RecipeShelf> read_shelf(const std::filesystem::path& path);
// Writes the shelf through "my_propellants.json.tmp" beside the file (made anew, whatever stood there; left
// there when the rename fails), creating the folder first: the system's text when the folder cannot be made, "Could not
// save your propellants: {}" when the write or the rename fails.
tavix_core::Result<void> write_shelf(const std::filesystem::path& path, RecipeShelf shelf);

// The list's answer: the entries as `json::dump` writes an array of `saved_recipe_json` of each, oldest first.
struct ShelfListing {
    std::string json;
};

// The three commands' work on the shelf at `path`. A file in the form the program writes is read and written
// again without building its values (most of the time and memory of 10^5 entries); any other is read whole,
// through `read_shelf`.
tavix_core::Result<ShelfListing> list_my_propellants(const std::filesystem::path& path);
// Adds the recipe, or replaces the entry of the same trimmed name (ASCII letters compared
// case-insensitively) in its place: true when it replaced one.
tavix_core::Result<bool> save_my_propellant(const std::filesystem::path& path, const std::string& saved,
                                            const json::Value& recipe);
// Removes every entry of the id and writes the shelf back, also when there was none.
tavix_core::Result<void> delete_my_propellant(const std::filesystem::path& path, std::uint64_t id);

}  // namespace ombrel_lib
