#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"

// The compiled-in JSON files beside the QORCODED file: extra ingredients and preset propellants.
namespace tavix_data::presets {

// One record of extra_ingredients.json.
struct ExtraIngredient {
    std::string name;
    std::map<std::string, double> formula;  // element symbol as written -> atoms; a symbol given twice keeps the later
    double dhf_cal_g = 0.0;
    double density_g_cc = 0.0;
    tavix_core::ingredient::IngredientCategory category = tavix_core::ingredient::IngredientCategory::Other;
    std::string source;
    std::string notes;
    std::optional<std::string> grade_of;
    std::optional<double> grade_microns;
};

// The records of an extra-ingredients text as ingredients, in file order, their formula pairs in
// ascending byte order of the symbols as written. A text that does not read, or a symbol that is not
// in the element table, is a tavix_core::ProgramFault: the only such text the program reads is its own.
std::vector<tavix_core::ingredient::Ingredient> parse_extra_ingredients(std::string_view text);
// The compiled-in extra_ingredients.json.
std::vector<tavix_core::ingredient::Ingredient> parse_extra_ingredients();

// One ingredient line of a preset: the exact built-in name and its share in percent by mass.
struct PresetItem {
    std::string ingredient;
    double percent = 0.0;
};

struct Preset {
    std::string name;
    std::string family;
    std::string description;
    std::string source;
    double chamber_psi = 0.0;
    std::vector<PresetItem> items;
    std::optional<tavix_core::json::Value> recipe;  // a whole recipe document, passed on unread
};

// The presets of a propellants text in file order; a text that does not read is a ProgramFault.
std::vector<Preset> parse_presets(std::string_view text);
// The compiled-in propellants.json.
std::vector<Preset> parse_presets();

}  // namespace tavix_data::presets

namespace tavix_data {

// The program's preset propellants, read on first use and shared read-only afterwards.
const std::vector<presets::Preset>& builtin_presets();

}  // namespace tavix_data
