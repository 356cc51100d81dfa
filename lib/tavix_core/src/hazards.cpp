/*
 * Turns a recipe into a list of warnings about dangerous combinations, toxic ingredients and an
 * unusually hot flame. Each line of positive weight becomes an `Item` with an upper-case name and
 * a mass fraction. Predicates on the name and the element counts then sort the items into groups
 * that may overlap, so one ingredient can take part in several rules. The rules run in a fixed
 * order over those groups and append a flag when their condition holds. The flags are sorted by
 * severity last, so the order of the rules still decides the order within a severity.
 */
#include "tavix_core/hazards.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"

namespace tavix_core::hazards {
namespace {

using ingredient::Ingredient;
using ingredient::IngredientCategory;
using Formula = decltype(Ingredient::formula);

// Compared exactly with the element table's symbols. A formula made up only of these counts as
// metal powder, so an Al-Mg alloy qualifies while Al2O3 does not, because O is not in the set.
constexpr std::array<std::string_view, 17> METAL_POWDER_ELEMENTS = {
    "AL", "MG", "ZN", "TI", "ZR", "FE", "SI", "LI", "NA", "CA", "BE", "NI", "CU", "MN", "B", "K", "W",
};

// `symbol` is looked up in the formula and `name` is only printed.
struct HeavyMetal {
    std::string_view symbol;
    std::string_view name;  // as the flag's text names it
};
// Each row is tested on its own, so an ingredient with both lead and arsenic raises two flags.
constexpr std::array<HeavyMetal, 5> HEAVY_METALS = {{
    {"PB", "lead"},
    {"HG", "mercury"},
    {"CD", "cadmium"},
    {"AS", "arsenic"},
    {"TL", "thallium"},
}};

// Parts of names, not whole names: "LEAD STYPHNATE" is found through "STYPHNATE". Entries must be
// upper case, because they are searched for in `upper_name`.
constexpr std::array<std::string_view, 9> PRIMARY_EXPLOSIVE_NAMES = {
    "LEAD AZIDE",    "MERCUROUS AZIDE", "SILVER AZIDE",    "STYPHNATE",      "FULMINATE",
    "NITROGLYCERIN", "HYDROGEN AZIDE",  "HYDRAZINE AZIDE", "AMMONIUM AZIDE",
};

// Also searched for as parts of the upper-case name, but only for ingredients that are not primary
// explosives.
constexpr std::array<std::string_view, 12> EXPLOSIVE_NAMES = {
    "RDX",
    "HMX",
    "PETN",
    "TETRYL",
    "TRINITROTOLUENE",
    "PICRIC",
    "PICRATE",
    "CYCLOTRIMETHYLENE",
    "CYCLOTETRAMETHYLENE",
    "PENTAERYTHRITOL TETRANITRATE",
    "NITROGUANIDINE",
    "CL-20",
};

// Organic binder and fuel below this mass fraction leaves a perchlorate and metal a loose flash powder.
constexpr double FLASH_ORGANIC_FRACTION = 0.08;
// K; hotter flames erode nozzle throats faster than most hobby hardware is built for.
constexpr double HOT_FLAME_T_K = 3600.0;

// An index outside the element table names no element, like the placeholder rows, so that the
// rules never fail on a malformed record.
std::string_view symbol_of(std::size_t row) {
    return row < elements::ELEMENT_TABLE.size() ? elements::ELEMENT_TABLE[row].symbol : std::string_view{};
}

// The sum of the counts of every pair whose symbol is exactly `symbol`.
double count(const Formula& formula, std::string_view symbol) {
    double sum = 0.0;
    for (const auto& [row, atoms] : formula) {
        if (symbol_of(row) == symbol) sum += atoms;
    }
    return sum;
}

// A pair with a count of zero does not make the element present, though `consists_only_of` still
// looks at that pair's symbol.
bool contains(const Formula& formula, std::string_view symbol) {
    return count(formula, symbol) > 0.0;
}

// At least one pair, every one of them with a symbol in `set`.
bool consists_only_of(const Formula& formula, std::span<const std::string_view> set) {
    // `all_of` is true for an empty range, so without the first test an ingredient with no formula
    // would pass as metal powder, sulfur and phosphorus at once.
    return !formula.empty() && std::ranges::all_of(formula, [&](const auto& pair) {
        return std::ranges::find(set, symbol_of(pair.first)) != set.end();
    });
}

// Case-sensitive, so both arguments must already be upper case.
bool has(std::string_view upper_name, std::string_view part) {
    return upper_name.find(part) != std::string_view::npos;
}

bool has_any(std::string_view upper_name, std::span<const std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view part) { return has(upper_name, part); });
}

// Goes by the formula alone; neither the name nor the category has a say.
bool metal_powder(const Item& item) {
    return consists_only_of(item.ingredient.formula, METAL_POWDER_ELEMENTS);
}

bool primary_explosive(const Item& item) {
    return has_any(item.upper_name, PRIMARY_EXPLOSIVE_NAMES);
}

}  // namespace

// The names stand in the order of the enumerators. A new severity needs its name at the same
// position, since `at` throws for an index past the end.
std::string_view to_text(Severity severity) {
    constexpr std::array<std::string_view, 3> SEVERITY_NAMES = {"Danger", "Caution", "Note"};
    return SEVERITY_NAMES.at(static_cast<std::size_t>(severity));
}

void to_json(json::Value& value, Severity severity) {
    value = std::string(to_text(severity));
}

void to_json(json::Value& value, const Hazard& hazard) {
    value = json::Value::object();
    // Stored as text, through the `to_json` for `Severity` above.
    value["severity"] = hazard.severity;
    value["title"] = hazard.title;
    value["detail"] = hazard.detail;
}

// Tells whether oxygen and chlorine stand in the given ratio: KClO4 gives 4 / 1 = 4, and Ca(ClO3)2
// gives 6 / 2 = 3. Carbon or fluorine rules the formula out. The first test also guarantees a
// chlorine count above zero for the division, and the tolerance absorbs rounding in fractional
// counts.
bool Item::chlorine_oxy_salt(double ratio) const {
    const auto& formula = ingredient.formula;
    if (!contains(formula, "CL") || contains(formula, "C") || contains(formula, "F")) return false;
    return std::abs(count(formula, "O") / count(formula, "CL") - ratio) < 1e-6;
}

// The name is enough by itself. The formula is the fallback for other names, and there hydrogen or
// nitrogen rules it out, so NH4ClO4 is recognized only by its name.
bool Item::perchlorate() const {
    if (has(upper_name, "PERCHLORATE")) return true;
    const auto& formula = ingredient.formula;
    return !contains(formula, "H") && !contains(formula, "N") && chlorine_oxy_salt(4.0);
}

bool Item::chlorate() const {
    // "PERCHLORATE" contains "CHLORATE", so a plain search would take every perchlorate for a
    // chlorate.
    if (has(upper_name, "CHLORATE") && !has(upper_name, "PERCHLORATE") && !has(upper_name, "FLUOROCHLORATE")) {
        return true;
    }
    // A name that says perchlorate settles the matter before the formula is looked at.
    if (has(upper_name, "PERCHLORATE")) return false;
    const auto& formula = ingredient.formula;
    return !contains(formula, "H") && !contains(formula, "N") && chlorine_oxy_salt(3.0);
}

bool Item::metal_nitrate() const {
    // Having no carbon keeps out organic nitrates, and having no hydrogen keeps out ammonium
    // nitrate, which has its own test. An empty formula passes both, which leaves the name to
    // decide.
    return has(upper_name, "NITRATE") && !contains(ingredient.formula, "C") && !contains(ingredient.formula, "H");
}

bool Item::ammonium_nitrate() const {
    if (has(upper_name, "AMMONIUM NITRATE")) return true;
    static constexpr std::array<std::string_view, 3> nho = {"N", "H", "O"};
    const auto& formula = ingredient.formula;
    // Matches N2H4O3 however its pairs are split or ordered, since `count` adds them up. The
    // counts must be those of one formula unit; the same ratio at another scale does not match.
    return consists_only_of(formula, nho) && count(formula, "N") == 2.0 && count(formula, "H") == 4.0 &&
           count(formula, "O") == 3.0;
}

bool Item::sulfur() const {
    static constexpr std::array<std::string_view, 1> s = {"S"};
    // Elemental sulfur is known by its formula, sulfides only by name in either spelling. Sulfates
    // match neither.
    return consists_only_of(ingredient.formula, s) || has(upper_name, "SULFIDE") || has(upper_name, "SULPHIDE");
}

bool Item::ammonium() const {
    // The name and the formula must agree here, so an ammonium salt recorded without a formula is
    // not counted.
    return has(upper_name, "AMMONIUM") && contains(ingredient.formula, "N") && contains(ingredient.formula, "H");
}

bool Item::metal(std::string_view symbol) const {
    // An alloy answers for each of its metals: one of magnesium and aluminum is true for both "MG"
    // and "AL".
    return metal_powder(*this) && contains(ingredient.formula, symbol);
}

std::string names(std::span<const Item* const> group) {
    std::string text;
    const std::string* previous = nullptr;
    for (const Item* item : group) {
        const std::string& name = item->ingredient.name;
        // Only neighbors are compared: A, A, B gives "A, B", but A, B, A keeps all three.
        if (previous && name == *previous) continue;
        if (previous) text += ", ";
        text += name;
        previous = &name;
    }
    return text;
}

// An empty recipe, or one without a positive weight, forms no groups, which leaves the flame
// temperature as the only possible flag.
std::vector<Hazard> check(std::span<const std::pair<Ingredient, double>> recipe, std::optional<double> chamber_t_k) {
    // A line of no weight, negative weight or not-a-number weight adds nothing and joins no rule.
    double total = 0.0;
    for (const auto& line : recipe) total += line.second > 0.0 ? line.second : 0.0;
    std::vector<Item> items;
    items.reserve(recipe.size());
    for (const auto& [ingredient, grams] : recipe) {
        // The division is reached only with a positive weight, so `total` is above zero here.
        // Weights of 70, 30 and -5 g give a total of 100 and fractions of 0.7 and 0.3.
        if (grams > 0.0) items.push_back(Item{text::upper_ascii(ingredient.name), ingredient, grams / total});
    }
    // The groups below hold pointers to the items, so `items` must not grow or be reordered from
    // here on.
    const std::span<const Item> all(items);
    const auto group = [&](auto test) { return pick(all, test); };

    const auto chlorates = group([](const Item& item) { return item.chlorate(); });
    const auto perchlorates = group([](const Item& item) { return item.perchlorate(); });
    const auto ammonium_salts = group([](const Item& item) { return item.ammonium(); });
    const auto sulfur_sources = group([](const Item& item) { return item.sulfur(); });
    // The element only; phosphates contain oxygen and do not match.
    const auto phosphorus = group([](const Item& item) {
        static constexpr std::array<std::string_view, 1> p = {"P"};
        return consists_only_of(item.ingredient.formula, p);
    });
    const auto metal_powders = group(metal_powder);
    // The category is not relied on alone: a chlorate filed under another category still counts as
    // an oxidizer.
    const auto oxidizers = group([](const Item& item) {
        return item.ingredient.category == IngredientCategory::Oxidizer || item.chlorate() || item.perchlorate() ||
               item.metal_nitrate() || item.ammonium_nitrate();
    });
    const auto ammonium_nitrates = group([](const Item& item) { return item.ammonium_nitrate(); });
    const auto zinc = group([](const Item& item) { return item.metal("ZN"); });
    // Covers the metal, its alloys and its salts, but leaves out ingredients named as oxides or
    // chromites.
    const auto copper = group([](const Item& item) {
        return contains(item.ingredient.formula, "CU") && !has(item.upper_name, "OXIDE") &&
               !has(item.upper_name, "CHROMITE");
    });
    const auto magnesium = group([](const Item& item) { return item.metal("MG"); });
    const auto aluminium = group([](const Item& item) { return item.metal("AL"); });
    const auto metal_nitrates = group([](const Item& item) { return item.metal_nitrate(); });
    const auto primary_explosives = group(primary_explosive);
    // Primary explosives are left out so that the same ingredient is not flagged under both rules.
    const auto explosives = group([](const Item& item) {
        return !primary_explosive(item) &&
               (item.ingredient.category == IngredientCategory::Explosive || has_any(item.upper_name, EXPLOSIVE_NAMES));
    });
    const auto beryllium = group([](const Item& item) { return contains(item.ingredient.formula, "BE"); });
    // "CHROMATE" also finds dichromates, but not chromites.
    const auto hexavalent_chromium = group(
        [](const Item& item) { return has(item.upper_name, "CHROMATE") && contains(item.ingredient.formula, "CR"); });
    const auto fluorine = group([](const Item& item) { return contains(item.ingredient.formula, "F"); });

    // An ingredient with both carbon and hydrogen counts with its whole mass; pure carbon does not
    // count. With 70 g perchlorate, 25 g aluminum and 5 g binder the fraction is 0.05, below the
    // 0.08 limit of the flash rule; 15 g of binder in 100 g would be above it.
    double organic_fraction = 0.0;
    for (const Item& item : items) {
        if (contains(item.ingredient.formula, "C") && contains(item.ingredient.formula, "H")) {
            organic_fraction += item.mass_fraction;
        }
    }

    std::vector<Hazard> hazards;
    // Appends the flag when `fires`; the detail's "{}" take `args` in order.
    const auto rule = [&]<typename... Args>(bool fires, Severity severity, std::string_view title,
                                            fmt::format_string<Args...> detail, Args&&... args) {
        // The arguments are evaluated by the caller even when the rule does not fire, so they must
        // be valid for empty groups too; `names` then gives an empty text.
        if (fires) hazards.push_back({severity, std::string(title), fmt::format(detail, std::forward<Args>(args)...)});
    };
    const auto any = [](const std::vector<const Item*>& members) { return !members.empty(); };
    const bool chlorate_present = any(chlorates);

    rule(chlorate_present && any(sulfur_sources), Severity::Danger, "Chlorate with sulfur",
         "{} with {} can ignite spontaneously and is extremely sensitive to friction and impact. Do not mix them.",
         names(chlorates), names(sulfur_sources));
    rule(chlorate_present && any(ammonium_salts), Severity::Danger, "Chlorate with an ammonium salt",
         "{} with {} can form ammonium chlorate, which decomposes on its own and can explode in storage. Do not mix "
         "them.",
         names(chlorates), names(ammonium_salts));
    rule(chlorate_present && any(phosphorus), Severity::Danger, "Chlorate with phosphorus",
         "{} with {} explodes from the slightest friction, even while being mixed. Do not mix them.", names(chlorates),
         names(phosphorus));
    rule(chlorate_present && any(metal_powders), Severity::Danger, "Chlorate with metal powder",
         "{} with {} is a flash composition, sensitive to friction, impact and static.", names(chlorates),
         names(metal_powders));
    // Fires in addition to the chlorate pairings above.
    rule(chlorate_present, Severity::Caution, "Chlorate oxidizer",
         "{} is far more sensitive than a perchlorate or nitrate and is not used in rocket propellant. Consider a "
         "perchlorate instead.",
         names(chlorates));
    // A chlorate is itself in `oxidizers`, so without the last condition phosphorus with a
    // chlorate would be reported twice.
    rule(any(phosphorus) && any(oxidizers) && !chlorate_present, Severity::Danger, "Phosphorus with an oxidizer",
         "{} with {} is highly sensitive to friction and impact.", names(phosphorus), names(oxidizers));
    // With a chlorate present, the metal powder is already reported by the chlorate rule. The
    // limit is strict: a fraction of exactly 0.08 does not fire.
    rule(any(perchlorates) && any(metal_powders) && organic_fraction < FLASH_ORGANIC_FRACTION && !chlorate_present,
         Severity::Danger, "Flash composition",
         "{} with {} and almost no binder ({}% organic material) is a loose flash powder that can explode when "
         "ignited or struck, not a propellant.",
         names(perchlorates), names(metal_powders), text::fixed(organic_fraction * 100.0, 0));
    rule(any(perchlorates) && any(sulfur_sources), Severity::Caution, "Perchlorate with sulfur",
         "{} with {} is sensitive to friction and impact. Avoid grinding or pressing them together.",
         names(perchlorates), names(sulfur_sources));
    // Brass given as a copper and zinc formula fires both this rule and the next.
    rule(any(ammonium_nitrates) && any(zinc), Severity::Danger, "Ammonium nitrate with zinc",
         "{} with {} can ignite spontaneously when damp.", names(ammonium_nitrates), names(zinc));
    rule(any(ammonium_nitrates) && any(copper), Severity::Caution, "Ammonium nitrate with copper",
         "{} with {} can form tetraamminecopper nitrate, a sensitive explosive, when damp. Keep ammonium nitrate "
         "away from copper and brass tools as well.",
         names(ammonium_nitrates), names(copper));
    rule(any(magnesium) && any(ammonium_salts), Severity::Caution, "Magnesium with an ammonium salt",
         "{} reacts with {} when any moisture is present, giving off heat, hydrogen and ammonia. Use coated "
         "magnesium, keep everything dry and do not store the mix.",
         names(magnesium), names(ammonium_salts));
    // `metal_nitrates` excludes hydrogen, so ammonium nitrate with aluminum does not fire this.
    rule(any(aluminium) && any(metal_nitrates), Severity::Caution, "Aluminum with a nitrate",
         "{} with {} can heat up and give off ammonia when damp. Keep the mix dry; 1 to 2 percent boric acid is the "
         "customary buffer.",
         names(aluminium), names(metal_nitrates));
    rule(any(primary_explosives), Severity::Danger, "Primary explosive",
         "{} can detonate from a small shock, spark or friction. It has no place in a hobby motor.",
         names(primary_explosives));
    rule(any(explosives), Severity::Caution, "Explosive ingredient",
         "{} is a detonable explosive. Propellants containing it can detonate, and making or holding it is "
         "restricted by law in most places.",
         names(explosives));
    rule(any(beryllium), Severity::Danger, "Beryllium",
         "{} and its exhaust products are highly toxic when inhaled and cause chronic lung disease. Not for hobby "
         "use.",
         names(beryllium));
    // Goes by formula only. Lead azide with its formula is therefore flagged here as well as under
    // primary explosives.
    for (const HeavyMetal& metal : HEAVY_METALS) {
        const auto members = group([&](const Item& item) { return contains(item.ingredient.formula, metal.symbol); });
        rule(any(members), Severity::Caution, "Toxic heavy metal",
             "{} contains {}. Its dust and the motor exhaust are toxic; avoid breathing either and consider a "
             "substitute.",
             names(members), metal.name);
    }
    rule(any(hexavalent_chromium), Severity::Caution, "Hexavalent chromium",
         "{} is toxic and a known carcinogen. Wear gloves and a respirator when handling the powder.",
         names(hexavalent_chromium));
    rule(any(fluorine), Severity::Caution, "Fluorine in the exhaust",
         "{} puts hydrogen fluoride or metal fluorides in the exhaust, which are toxic and corrosive. Fire only "
         "outdoors and stay upwind.",
         names(fluorine));
    // Not-a-number compares false and never fires.
    const bool hot = chamber_t_k && *chamber_t_k >= HOT_FLAME_T_K;
    // `value_or` is needed because the text is built even when no temperature was given.
    rule(hot, Severity::Note, "Unusually hot flame",
         "The chamber temperature of {} K is above what most hobby hardware sees. Expect faster nozzle throat erosion "
         "and plan for more liner and insulation.",
         text::fixed(chamber_t_k.value_or(0.0), 0));

    // Ascending order puts Danger first, as it is the lowest enumerator. The sort must be stable
    // to keep the rules' order among equals.
    std::ranges::stable_sort(hazards, {}, &Hazard::severity);
    return hazards;
}

}  // namespace tavix_core::hazards
