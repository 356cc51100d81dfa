/*
 * Turns two JSON files, extra ingredients and propellant presets, into engine records. Extra
 * ingredients pass through an intermediate struct before their element symbols are resolved, while
 * presets are read straight into their final form. The record readers report bad input as
 * ReadError, which the parse functions catch and rethrow as ProgramFault with the file's name in
 * front. Each parse function also has an overload without arguments that fetches the data file
 * itself, and builtin_presets holds its result in a function-local static.
 */
#include "tavix_data/presets.hpp"

#include "json_record.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_data/built_once.hpp"
#include "tavix_data/files.hpp"

namespace tavix_data::presets {
namespace {

using json_record::ReadError;
using json_record::Record;
using tavix_core::ProgramFault;
using tavix_core::ingredient::Ingredient;
using tavix_core::json::Document;
using tavix_core::json::Value;

// The result refers into the document, so callers keep the document in a named variable for as
// long as they walk the list. An empty array is accepted and gives an empty result.
const Value& top_level_list(const Document& document) {
    if (!document.value.is_array()) throw ReadError("expected an array at the top");
    return document.value;
}

ExtraIngredient read_extra_ingredient(const Document& document, const Value& value, std::string pointer) {
    const Record record(document, value, std::move(pointer));
    ExtraIngredient extra;
    extra.name = record.text("name");
    const auto& formula = record.required("formula");
    // This function relies on fail not returning: the loop below needs an object, and the later
    // dereferences of atoms and category need a value.
    if (!formula.is_object()) record.fail("formula", "expected an object");
    for (const auto& [symbol, count] : formula.items()) {
        const auto atoms = json_record::as_number(count);
        if (!atoms) record.fail("formula", "the count of " + tavix_core::json::quote(symbol) + " is not a number");
        extra.formula.insert_or_assign(symbol, *atoms);
    }
    extra.dhf_cal_g = record.number("dhf_cal_g");
    extra.density_g_cc = record.number("density_g_cc");
    auto category = tavix_core::ingredient::read_category(record.required("category"));
    if (!category) record.fail("category", category.error().message);
    extra.category = *category;
    extra.source = record.text_or_empty("source");
    extra.notes = record.text_or_empty("notes");
    extra.grade_of = record.text_or_null("grade_of");
    extra.grade_microns = record.number_or_null("grade_microns");
    return extra;
}

Ingredient to_ingredient(ExtraIngredient extra) {
    Ingredient ingredient;
    // Runs before the moves below because the fault message still needs extra.name. One unknown
    // symbol fails the whole load, not just this ingredient.
    for (const auto& [symbol, count] : extra.formula) {
        const auto row = tavix_core::elements::lookup(symbol);
        if (!row) throw ProgramFault("unknown element " + symbol + " in " + extra.name);
        ingredient.formula.emplace_back(*row, count);
    }
    ingredient.name = std::move(extra.name);
    ingredient.dhf_cal_g = extra.dhf_cal_g;
    ingredient.density_g_cc = extra.density_g_cc;
    ingredient.category = extra.category;
    ingredient.source = std::move(extra.source);
    ingredient.notes = std::move(extra.notes);
    ingredient.grade_of = std::move(extra.grade_of);
    ingredient.grade_microns = extra.grade_microns;
    return ingredient;
}

Preset read_preset(const Document& document, const Value& value, std::string pointer) {
    const Record record(document, value, std::move(pointer));
    Preset preset;
    preset.name = record.text("name");
    preset.family = record.text("family");
    preset.description = record.text("description");
    preset.source = record.text("source");
    preset.chamber_psi = record.number("chamber_psi");
    const auto& items = record.required("items");
    if (!items.is_array()) record.fail("items", "expected an array");
    const auto items_pointer = record.pointer_to("items");
    // Each item gets its own JSON pointer for error messages: the first item of the third preset
    // is "/2/items/0", since both indexes count from zero.
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Record item(document, items[index], items_pointer + "/" + std::to_string(index));
        preset.items.push_back(PresetItem{item.text("ingredient"), item.number("percent")});
    }
    // A missing recipe and an explicit null are treated alike: both leave preset.recipe as it was
    // constructed.
    if (const auto* recipe = record.find("recipe"); recipe && !recipe->is_null()) preset.recipe = *recipe;
    return preset;
}

}  // namespace

std::vector<Ingredient> parse_extra_ingredients(std::string_view text) {
    std::vector<ExtraIngredient> records;
    try {
        const auto document = json_record::parse(text);
        const auto& list = top_level_list(document);
        for (std::size_t index = 0; index < list.size(); ++index) {
            records.push_back(read_extra_ingredient(document, list[index], "/" + std::to_string(index)));
        }
    } catch (const ReadError& error) {
        throw ProgramFault(std::string("extra_ingredients.json: ") + error.what());
    }
    // Conversion starts only after every record has been read, and it stands outside the try block
    // because to_ingredient throws ProgramFault directly, naming the element and the ingredient.
    // That message therefore carries no file name in front.
    std::vector<Ingredient> ingredients;
    ingredients.reserve(records.size());
    for (auto& record : records) ingredients.push_back(to_ingredient(std::move(record)));
    return ingredients;
}

std::vector<Ingredient> parse_extra_ingredients() {
    return parse_extra_ingredients(data_file("extra_ingredients.json"));
}

std::vector<Preset> parse_presets(std::string_view text) {
    try {
        const auto document = json_record::parse(text);
        const auto& list = top_level_list(document);
        std::vector<Preset> presets;
        for (std::size_t index = 0; index < list.size(); ++index) {
            presets.push_back(read_preset(document, list[index], "/" + std::to_string(index)));
        }
        return presets;
    } catch (const ReadError& error) {
        throw ProgramFault(std::string("propellants.json: ") + error.what());
    }
}

std::vector<Preset> parse_presets() {
    return parse_presets(data_file("propellants.json"));
}

}  // namespace tavix_data::presets

namespace tavix_data {

const std::vector<presets::Preset>& builtin_presets() {
    // The static lives inside the function, so the presets are not parsed during program start-up,
    // and the returned reference stays valid until static destruction.
    static BuiltOnce<std::vector<presets::Preset>> table;
    return table.get([] { return presets::parse_presets(); });
}

}  // namespace tavix_data
