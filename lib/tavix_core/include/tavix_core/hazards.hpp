#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"

// Advisory flags for well-known dangerous combinations and ingredients in a recipe. The rules are
// fixed: they recognise classes of ingredient by name substrings, element formula and category.
// Nothing here keeps state or fails; any thread may call it.
namespace tavix_core::hazards {

// Declared in the order flags are listed: Danger first.
enum class Severity : std::uint8_t { Danger, Caution, Note };

// "Danger", "Caution" or "Note".
std::string_view to_text(Severity severity);

struct Hazard {
    Severity severity = Severity::Note;
    std::string title;
    std::string detail;  // one sentence naming the ingredients concerned

    bool operator==(const Hazard&) const = default;
};

// JSON forms: the severity's text; {"severity", "title", "detail"} in that order.
void to_json(json::Value& value, Severity severity);
void to_json(json::Value& value, const Hazard& hazard);

// One recipe line with grams above zero, as the rules see it.
struct Item {
    std::string upper_name;  // the name with a-z upper-cased; name tests are substring tests on it
    const ingredient::Ingredient& ingredient;
    double mass_fraction;  // the line's grams over the recipe's total, 0 to 1

    // Formula only: holds CL but no C or F, and O/CL is `ratio` within 1e-6.
    bool chlorine_oxy_salt(double ratio) const;
    bool perchlorate() const;
    // A name holding PERCHLORATE is never a chlorate; one holding FLUOROCHLORATE, or no CHLORATE at
    // all, is one only by its formula (no H or N, O/CL = 3).
    bool chlorate() const;
    bool metal_nitrate() const;
    // Named so, or N2 H4 O3 whatever the name.
    bool ammonium_nitrate() const;
    bool sulfur() const;
    bool ammonium() const;
    // A powder of metal-powder elements only, one of which is `symbol` ("AL", "MG", ...).
    bool metal(std::string_view symbol) const;
};

// The items that satisfy `test`, in recipe order.
template <std::predicate<const Item&> Test>
std::vector<const Item*> pick(std::span<const Item> items, Test test) {
    std::vector<const Item*> group;
    for (const Item& item : items) {
        if (test(item)) group.push_back(&item);
    }
    return group;
}

// The members' names as entered, joined by ", ", a name equal to the one just before it left out.
std::string names(std::span<const Item* const> group);

// The flags of a recipe of (ingredient, grams) lines and, when known, its chamber temperature in K:
// every Danger flag, then every Caution, then the Note, in rule order within a severity.
std::vector<Hazard> check(std::span<const std::pair<ingredient::Ingredient, double>> recipe,
                          std::optional<double> chamber_t_k);

}  // namespace tavix_core::hazards
