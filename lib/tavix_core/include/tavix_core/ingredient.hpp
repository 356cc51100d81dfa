#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/json.hpp"

namespace tavix_core::ingredient {

// The group an ingredient is listed under; the names are the texts the page shows and files carry.
enum class IngredientCategory : std::uint8_t {
    Oxidizer = 0,
    Fuel = 1,
    Binder = 2,
    Metal = 3,
    Curative = 4,
    Plasticizer = 5,
    Additive = 6,
    Explosive = 7,
    Monopropellant = 8,
    Air = 9,
    Other = 10,
};

// The category's name: "Oxidizer", "Fuel", ... "Other".
std::string_view to_text(IngredientCategory category);

// The category whose name equals `text` byte for byte; nothing for any other text.
std::optional<IngredientCategory> category_from_text(std::string_view text);

// A category from a parsed JSON value: its name as a string, or an object whose one key is a name
// and whose value is null. Anything else, a name in other letter case or with blanks included, is
// refused.
Result<IngredientCategory> read_category(const json::Value& value);

// nlohmann's conversion hooks, so `value.get<IngredientCategory>()` and `Value(category)` work; a value
// that is no category is a ProgramFault there, so read what came from outside with `read_category`.
void to_json(json::Value& value, IngredientCategory category);
void from_json(const json::Value& value, IngredientCategory& category);

// One propellant ingredient. Copies are deep; the record carries no id of its own.
struct Ingredient {
    std::string name;
    std::vector<std::pair<std::size_t, double>> formula;  // (element row, atoms per formula unit), source order
    double dhf_cal_g = 0.0;                               // standard heat of formation, cal/g
    double density_g_cc = 0.0;                            // 0 where the source gives none
    IngredientCategory category = IngredientCategory::Other;
    std::string source;
    std::string notes;
    std::optional<std::uint32_t> qor_id;  // 1-based line in the QORCODED text it was read from
    std::optional<std::string> grade_of;  // the ingredient whose chemistry a particle-size grade shares
    std::optional<double> grade_microns;
    std::optional<double> cp_solid;  // J/(kg K) at 298.15 K
    std::string cp_solid_source;     // empty whenever cp_solid is absent
};

// The recipe as the engine takes it.
struct Formulation {
    std::vector<std::pair<Ingredient, double>> items;  // (ingredient, grams) in the user's order
    double initial_t_k = 298.0;                        // reactant temperature, K
    // Reactant heat capacity per gram, cp = cp_a + cp_b T + cp_c T^2, cal/(g K).
    double cp_a = 0.3;
    double cp_b = 0.0;
    double cp_c = 0.0;
};

}  // namespace tavix_core::ingredient
