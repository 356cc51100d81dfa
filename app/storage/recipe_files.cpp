/*
 * Moves recipe documents between memory and files, and applies the copy rule on the way out. A
 * save first derives the home from the path, lets that home decide whether the identity goes, and
 * only then turns the document into text and writes it. An open runs the other way, from bytes
 * through a UTF-8 check and the parser to a document with sorted keys. Both name the place through
 * the same function, so a home returned by a save matches the one a later open of that path gives.
 */
#include "app/storage/recipe_files.hpp"

#include <algorithm>

#include <glib.h>

#include "app/platform/library.hpp"
#include "app/storage/text_export.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {

FileFilter recipe_save_filter() {
    return FileFilter{"Ombrel recipe", {"omrec"}};
}

FileFilter recipe_open_filter() {
    return FileFilter{"Ombrel recipe", {"omrec", "json"}};
}

std::string recipe_home_file(const std::filesystem::path& path) {
    std::string text = library::display_text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    // GLib returns a newly allocated string whose byte length may differ from the input's, so it
    // is copied up to its NUL and then released with g_free. A display text of "/Data/Mix.omrec"
    // ends as "file:\data\mix.omrec".
    gchar* lower = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    std::string home = "file:" + std::string(lower);
    g_free(lower);
    return home;
}

std::string suggested_recipe_file_name(const json::Value& recipe) {
    std::string name = "propellant";
    if (recipe.is_object()) {
        const auto found = recipe.find("name");
        if (found != recipe.end() && found->is_string() &&
            !tavix_core::text::trim(found->get_ref<const std::string&>()).empty()) {
            name = found->get<std::string>();
        }
    }
    // The extension is added before the cleaning, so "A/B" is proposed as "A-B.omrec".
    return suggested_file_name(name + ".omrec");
}

bool remove_identity_for_copy(json::Value& recipe, const std::optional<std::vector<std::string>>& homes,
                              std::string_view home) {
    if (!recipe.is_object() || !recipe.contains("id") || !homes || homes->empty()) return false;
    const bool stored_here = std::any_of(homes->begin(), homes->end(), [&](const std::string& other) {
        return tavix_core::text::equal_ignoring_ascii_case(other, home);
    });
    if (stored_here) return false;
    // Erasing an absent key does nothing, so a recipe holding only "id" also counts as a copy.
    for (const char* key : {"id", "revision", "export_hash"}) recipe.erase(key);
    return true;
}

std::string recipe_file_text(const json::Value& recipe) {
    return json::dump_pretty(json::sorted_keys(recipe));
}

json::Value saved_to_json(const SavedTo& saved) {
    return json::Value{{"path", saved.path}, {"home", saved.home}, {"copy", saved.copy}};
}

json::Value opened_recipe_json(const OpenedRecipe& opened) {
    return json::Value{{"recipe", opened.recipe}, {"home", opened.home}};
}

tavix_core::Result<SavedTo> save_recipe_file(const std::filesystem::path& path, json::Value recipe,
                                             const std::optional<std::vector<std::string>>& homes) {
    SavedTo saved{library::display_text(path), recipe_home_file(path), false};
    // This has to come before the text is made below, or the file would keep the old identity. The
    // recipe is a by-value parameter, so the caller's own document is unchanged.
    saved.copy = remove_identity_for_copy(recipe, homes, saved.home);
    // The user chose the path: a link there leads to the file they mean.
    if (auto written = library::write_atomic(path, recipe_file_text(recipe), {.follow_link = true}); !written) {
        return written.error();
    }
    return saved;
}

tavix_core::Result<OpenedRecipe> open_recipe_file(const std::filesystem::path& path) {
    auto bytes = library::read_file(path);
    if (!bytes) return std::move(bytes).error();
    const auto& text = *bytes;
    if (!tavix_core::text::valid_utf8(text)) return tavix_core::fail("The file is not UTF-8 text.");
    auto document = json::parse_document(text);
    if (!document) return tavix_core::fail("Not a valid recipe file: " + document.error().message);
    return OpenedRecipe{json::sorted_keys(std::move(document->value)), recipe_home_file(path)};
}

}  // namespace ombrel_lib
