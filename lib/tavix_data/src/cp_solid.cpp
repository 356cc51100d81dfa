/*
 * Reads solid heat capacities from JSON, keyed by ingredient name, and later writes them onto a
 * list of ingredients. Record's checks throw ReadError from anywhere inside read, and parse turns
 * that into a failed Result.
 */
#include "tavix_data/cp_solid.hpp"

#include "json_record.hpp"

namespace tavix_data::cp_solid {

using json_record::Record;

namespace {

File read(std::string_view text) {
    const auto document = json_record::parse(text);
    const Record top(document, document.value, "");
    File file;
    const auto* ingredients = top.find("ingredients");
    // A document without the key gives an empty File, not an error.
    if (!ingredients) return file;
    if (!ingredients->is_object()) top.fail("ingredients", "expected an object");
    for (const auto& [name, value] : ingredients->items()) {
        // The entry carries its full pointer so that an error in it says which ingredient is at
        // fault.
        const Record entry(document, value, tavix_core::json::member_pointer(top.pointer_to("ingredients"), name));
        file.ingredients.insert_or_assign(name, CpSolid{entry.number("cp_solid_J_kgK"), entry.text_or_empty("species"),
                                                        entry.text_or_empty("source")});
    }
    return file;
}

}  // namespace

tavix_core::Result<File> parse(std::string_view text) {
    try {
        return read(text);
    } catch (const json_record::ReadError& error) {
        return tavix_core::fail(error.what());
    }
}

void apply(const File& file, std::vector<tavix_core::ingredient::Ingredient>& ingredients) {
    for (auto& ingredient : ingredients) {
        // Names must match exactly. An ingredient the file does not name keeps its values, and a
        // name without an ingredient has no effect.
        const auto found = file.ingredients.find(ingredient.name);
        if (found == file.ingredients.end()) continue;
        ingredient.cp_solid = found->second.cp_solid_J_kgK;
        ingredient.cp_solid_source = found->second.source;
    }
}

}  // namespace tavix_data::cp_solid
