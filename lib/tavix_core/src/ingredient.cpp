/*
 * Converts ingredient categories to and from their names, with `read_category` reporting bad JSON
 * as a result and `from_json` turning that failure into an exception.
 */
#include "tavix_core/ingredient.hpp"

#include <array>
#include <string>

namespace tavix_core::ingredient {
namespace {

// In the order of the enumerators, because both directions convert between position and
// enumerator.
constexpr std::array<std::string_view, 11> CATEGORY_NAMES{
    "Oxidizer", "Fuel",      "Binder",         "Metal", "Curative", "Plasticizer",
    "Additive", "Explosive", "Monopropellant", "Air",   "Other",
};

Result<IngredientCategory> named(std::string_view text) {
    if (const auto category = category_from_text(text)) return *category;
    return fail("unknown ingredient category " + json::quote(text));
}

}  // namespace

std::string_view to_text(IngredientCategory category) {
    return CATEGORY_NAMES.at(static_cast<std::size_t>(category));
}

std::optional<IngredientCategory> category_from_text(std::string_view text) {
    for (std::size_t index = 0; index < CATEGORY_NAMES.size(); ++index) {
        // The match is exact, including case: "oxidizer" is not found.
        if (CATEGORY_NAMES[index] == text) return static_cast<IngredientCategory>(index);
    }
    return std::nullopt;
}

Result<IngredientCategory> read_category(const json::Value& value) {
    if (value.is_string()) return named(value.get_ref<const std::string&>());
    // Also accepts the form {"Oxidizer": null}.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return named(value.begin().key());
    return fail("an ingredient category is a name or an object with one name and null, not " + json::dump(value));
}

void to_json(json::Value& value, IngredientCategory category) {
    value = std::string(to_text(category));
}

void from_json(const json::Value& value, IngredientCategory& category) {
    auto read = read_category(value);
    // This signature has no result to return, so the failure is thrown and `category` stays
    // unchanged.
    if (!read) throw ProgramFault(read.error().message);
    category = *read;
}

}  // namespace tavix_core::ingredient
