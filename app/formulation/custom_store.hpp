#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/formulation/app_state.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// The user's custom ingredients: their file, the changes the commands make, and their conversion into
// the engine's ingredients.
namespace ombrel_lib {

inline constexpr std::string_view CUSTOM_FILE_NAME = "custom_ingredients.json";

// What the page submits to save one custom ingredient.
struct CustomInput {
    std::optional<std::uint64_t> id;  // nothing for a new ingredient
    std::string name;
    std::string formula;
    double dhf_cal_g = 0.0;
    double density_g_cc = 0.0;
    std::string category;
};

// The file's document: both keys required, keys in any order, unknown keys skipped; a key given twice,
// a missing key, a value of the wrong type or anything after the object is refused. The records'
// contents are taken as stored.
tavix_core::Result<CustomFile> read_custom_file(std::string_view text);
// Pretty JSON, keys in declaration order.
std::string custom_file_text(const CustomFile& file);

// Reads custom_ingredients.json from the application data folder into the state and keeps its path.
// A missing file is an empty store. A file that cannot be read or does not read as the store is moved
// aside (custom_ingredients.json.damaged, or the first free name after it) so that no later save
// replaces it; the store stays empty. Without an application data folder nothing is read or kept, and
// nothing will be written.
void load_custom_ingredients(AppState& state);
void load_custom_ingredients(AppState& state, const std::optional<std::filesystem::path>& folder);

// Starts a change of the store: takes the file's lock (none while no path is kept) and, when another
// process has written the file since this one last read or wrote it, reads it in first, so a change
// always applies to every save made so far. A file that is there but cannot be read refuses the change,
// so it is never replaced. Hold the lock until `persist` has written; the error text for the user
// otherwise.
tavix_core::Result<std::optional<library::StoreLock>> begin_custom_change(AppState& state);

// Writes the whole list to the kept path, creating its folder; success when no path is kept. The
// error text for the user otherwise. Called holding the lock of `begin_custom_change`, never with a lock
// of the state held.
tavix_core::Result<void> persist(AppState& state);

// `persist`; when that fails, the list is put back as `before` (the store as the change found it, under
// the lock of `begin_custom_change`), so the session never holds what the file lacks and a second try
// makes the change afresh. The failure's text ends with `unsaved`, which tells the user what is not saved.
tavix_core::Result<void> persist_or_undo(AppState& state, CustomFile before, std::string_view unsaved);
// A copy of the store as it is.
CustomFile current_store(const AppState& state);

// Checks and stores one ingredient, new or edited, then persists. The ingredient's id, or the message;
// a failed save leaves the store as it was.
tavix_core::Result<std::uint64_t> save_custom(AppState& state, const CustomInput& input);
// Removes the ingredient with this id if there is one, then persists in every case.
tavix_core::Result<void> delete_custom(AppState& state, std::uint64_t id);

// The engine's ingredient for a stored record: its formula read, source "User defined", a category
// text that is not exactly a category name read as Other. The formula's message when it does not read.
tavix_core::Result<tavix_core::ingredient::Ingredient> custom_to_ingredient(const CustomRecord& record);
// The custom ingredient with this id (FIRST_CUSTOM_ID or above), looked up and converted under
// `custom_store`: "A custom ingredient in this recipe no longer exists." when no record carries it.
tavix_core::Result<tavix_core::ingredient::Ingredient> resolve_custom(const AppState& state, std::uint64_t id);

// Every ingredient the page can pick: the built-in list by position, then the custom records in stored
// order, each as an IngredientDto.
tavix_core::json::Value ingredient_list(const AppState& state);

// Builds the compiled-in tables the page reads first (ingredients, presets) and the species and
// transport data of the first solve, so that a call made at start-up finds them ready. Safe to run
// beside the commands that read them; a table that fails to build is left for its first reader to
// build again and report.
void prepare_catalogue() noexcept;

}  // namespace ombrel_lib
