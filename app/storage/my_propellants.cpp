#include "app/storage/my_propellants.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

// How an entry's recipe leaves the value it is read from.
enum class Recipe {
    copied,
    // Moved out: only for a parsed text that is dropped once read (see read_shelf), which is no one else's.
    taken,
};

template <Recipe how>
Read<json::Value> read_recipe_value(const json::Value& value) {
    if constexpr (how == Recipe::taken) {
        return json::sorted_keys(std::move(const_cast<json::Value&>(value)));  // NOLINT: see Recipe::taken
    } else {
        return json::sorted_keys(value);
    }
}

template <Recipe how>
Read<SavedRecipe> read_entry(const json::Node& node) {
    SavedRecipe item;
    json::RecordFields fields(node, "SavedRecipe", 4);
    fields.required("id", json::read_u64, item.id);
    fields.required("name", json::read_text, item.name);
    fields.required("saved", json::read_text, item.saved);
    fields.required("recipe", read_recipe_value<how>, item.recipe);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return item;
}

template <Recipe how>
Read<RecipeShelf> read_entries(const json::Node& node) {
    RecipeShelf shelf;
    json::RecordFields fields(node, "RecipeShelf", 2);
    fields.required("next_id", json::read_u64, shelf.next_id);
    fields.required("items", json::read_sequence<SavedRecipe, read_entry<how>>, shelf.items);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return shelf;
}

// The shelf, when the text reads as one, parsed without noting where each value stands (which would take as much
// memory again as the values). Nothing when it does not read, or gives a key twice, which only places show.
std::optional<RecipeShelf> read_without_places(std::string_view text) {
    json::Document document;
    try {
        document = json::parse_document(text, {.places = false});
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
    if (!document.repeated_keys.empty()) return std::nullopt;
    // The document is this function's own and is dropped once read.
    auto read = read_entries<Recipe::taken>(document.root());
    if (auto* shelf = std::get_if<RecipeShelf>(&read)) return std::move(*shelf);
    return std::nullopt;
}

// The file's content as one value, made from the shelf's own entries.
json::Value shelf_json(RecipeShelf&& shelf) {
    json::Value items = json::Value::array();
    items.get_ref<json::Value::array_t&>().reserve(shelf.items.size());
    for (auto& item : shelf.items) items.push_back(saved_recipe_json(std::move(item)));
    json::Value file = json::Value::object();
    file["next_id"] = shelf.next_id;
    file["items"] = std::move(items);
    return file;
}

// The recipe's "name" trimmed when it is a text; empty otherwise.
std::string recipe_name(const json::Value& recipe) {
    if (!recipe.is_object()) return {};
    const auto name = recipe.find("name");
    if (name == recipe.end() || !name->is_string()) return {};
    return std::string(tavix_core::text::trim(name->get_ref<const std::string&>()));
}

bool has_items(const json::Value& recipe) {
    if (!recipe.is_object()) return false;
    const auto items = recipe.find("items");
    return items != recipe.end() && items->is_array() && !items->empty();
}

}  // namespace

void write_id_entry(json::Value& object, std::uint64_t id) {
    object["id"] = id;
}

Read<SavedRecipe> read_saved_recipe(const json::Node& node) {
    return read_entry<Recipe::copied>(node);
}

Read<RecipeShelf> read_recipe_shelf(const json::Node& node) {
    return read_entries<Recipe::copied>(node);
}

json::Value saved_recipe_json(const SavedRecipe& item) {
    return saved_recipe_json(SavedRecipe(item));
}

json::Value saved_recipe_json(SavedRecipe&& item) {
    json::Value object = json::Value::object();
    write_id_entry(object, item.id);
    object["name"] = std::move(item.name);
    object["saved"] = std::move(item.saved);
    object["recipe"] = json::sorted_keys(std::move(item.recipe));
    return object;
}

std::string shelf_text(const RecipeShelf& shelf) {
    return json::dump_pretty(shelf_json(RecipeShelf(shelf)));
}

// The shelf's lock for one read-change-write; the text for the user when it cannot be had.
std::variant<library::StoreLock, std::string> lock_shelf(const std::filesystem::path& path) {
    auto lock = library::lock_store(path);
    if (auto* error = std::get_if<std::string>(&lock)) return "Could not save your propellants: " + *error;
    return lock;
}

std::variant<std::filesystem::path, std::string> shelf_path() {
    return folders::app_data_file(SHELF_FILE_NAME);
}

std::variant<RecipeShelf, std::string> read_shelf(const std::filesystem::path& path) {
    auto bytes = library::read_file(path);
    if (auto* failure = std::get_if<library::ReadFailure>(&bytes)) {
        // Only a file that is not there is an empty shelf: any other failure would let the next save replace
        // the user's file with a shelf of one.
        if (failure->code == ENOENT) return RecipeShelf{};
        return "Could not read your saved propellants: " + failure->text;
    }
    const auto& text = std::get<std::string>(bytes);
    if (!tavix_core::text::valid_utf8(text)) {
        return std::string("Could not read your saved propellants: the file is not UTF-8 text.");
    }
    if (auto shelf = read_without_places(text)) return std::move(*shelf);
    // Read again, noting places, to say where the file is damaged. The parsed text is read_document's own and is
    // dropped once read: the recipes are taken from it, not copied.
    auto read = json::read_document(text, read_entries<Recipe::taken>);
    if (auto* error = std::get_if<json::ArgumentError>(&read)) {
        return fmt::format("Your saved propellants file is damaged ({}): {}", error->reason,
                           library::display_text(path));
    }
    return std::move(std::get<RecipeShelf>(read));
}

std::optional<std::string> write_shelf(const std::filesystem::path& path, RecipeShelf shelf) {
    if (auto error = library::create_folder_for(path)) return error;
    std::filesystem::path temporary = path.filename();
    temporary.replace_extension(".json.tmp");
    const std::string text = json::dump_pretty(shelf_json(std::move(shelf)));
    if (auto failure = library::replace_file(path, text, {.temporary_name = temporary.native()})) {
        return "Could not save your propellants: " + failure->cause;
    }
    return std::nullopt;
}

std::variant<std::vector<SavedRecipe>, std::string> list_my_propellants(const std::filesystem::path& path) {
    auto shelf = read_shelf(path);
    if (auto* error = std::get_if<std::string>(&shelf)) return std::move(*error);
    return std::move(std::get<RecipeShelf>(shelf).items);
}

std::variant<bool, std::string> save_my_propellant(const std::filesystem::path& path, const std::string& saved,
                                                   const json::Value& recipe) {
    auto lock = lock_shelf(path);
    if (auto* error = std::get_if<std::string>(&lock)) return std::move(*error);
    auto read = read_shelf(path);
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    auto& shelf = std::get<RecipeShelf>(read);
    const std::string name = recipe_name(recipe);
    if (name.empty()) return std::string("Give the recipe a name first.");
    if (!has_items(recipe)) return std::string("The recipe has no ingredients yet.");
    const auto same = std::find_if(shelf.items.begin(), shelf.items.end(), [&](const SavedRecipe& item) {
        return tavix_core::text::equal_ignoring_ascii_case(item.name, name);
    });
    const bool replaced = same != shelf.items.end();
    if (replaced) {
        same->name = name;
        same->saved = saved;
        same->recipe = json::sorted_keys(recipe);
    } else {
        if (shelf.next_id == std::numeric_limits<std::uint64_t>::max()) {
            return std::string("My propellants has given out every number it can. Delete the file to start again.");
        }
        shelf.next_id += 1;
        shelf.items.push_back(SavedRecipe{shelf.next_id, name, saved, json::sorted_keys(recipe)});
    }
    if (auto error = write_shelf(path, std::move(shelf))) return std::move(*error);
    return replaced;
}

std::optional<std::string> delete_my_propellant(const std::filesystem::path& path, std::uint64_t id) {
    auto lock = lock_shelf(path);
    if (auto* error = std::get_if<std::string>(&lock)) return std::move(*error);
    auto read = read_shelf(path);
    if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
    auto& shelf = std::get<RecipeShelf>(read);
    std::erase_if(shelf.items, [&](const SavedRecipe& item) { return item.id == id; });
    return write_shelf(path, std::move(shelf));
}

}  // namespace ombrel_lib
