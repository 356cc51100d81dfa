#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/hazards.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/ingredients.hpp"

namespace {

using namespace tavix_core;
using hazards::Hazard;
using hazards::Item;
using hazards::Severity;
using ingredient::Ingredient;
using ingredient::IngredientCategory;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

using Recipe = std::vector<std::pair<Ingredient, double>>;

Ingredient make(std::string name, std::initializer_list<std::pair<std::string_view, double>> formula,
                IngredientCategory category = IngredientCategory::Other) {
    Ingredient made;
    made.name = std::move(name);
    for (const auto& [symbol, atoms] : formula) made.formula.emplace_back(elements::lookup(symbol).value(), atoms);
    made.category = category;
    return made;
}

// Built-in records whose name, formula and category are the published ones.
const Ingredient& builtin(std::string_view name) {
    const auto& list = tavix_data::builtin_ingredients();
    const auto found = std::ranges::find(list, name, &Ingredient::name);
    if (found == list.end()) throw std::runtime_error("no built-in " + std::string(name));
    return *found;
}

const Ingredient potassium_chlorate =
    make("POTASSIUM CHLORATE", {{"K", 1}, {"CL", 1}, {"O", 3}}, IngredientCategory::Oxidizer);
const Ingredient potassium_perchlorate =
    make("POTASSIUM PERCHLORATE", {{"K", 1}, {"CL", 1}, {"O", 4}}, IngredientCategory::Oxidizer);
const Ingredient potassium_nitrate =
    make("POTASSIUM NITRATE", {{"K", 1}, {"N", 1}, {"O", 3}}, IngredientCategory::Oxidizer);
const Ingredient ammonium_nitrate =
    make("AMMONIUM NITRATE", {{"H", 4}, {"N", 2}, {"O", 3}}, IngredientCategory::Oxidizer);
const Ingredient aluminium = make("ALUMINUM", {{"AL", 1}}, IngredientCategory::Metal);
const Ingredient magnesium = make("MAGNESIUM", {{"MG", 1}}, IngredientCategory::Metal);
const Ingredient sulfur = make("SULFUR", {{"S", 1}});
const Ingredient red_phosphorus = make("RED PHOSPHORUS", {{"P", 1}});
const Ingredient binder = make("Epoxy binder", {{"C", 21}, {"H", 25}, {"O", 5}}, IngredientCategory::Binder);

std::vector<std::string> titles_of(const std::vector<Hazard>& flags) {
    std::vector<std::string> out;
    for (const auto& flag : flags) out.push_back(flag.title);
    return out;
}

std::vector<std::string> titles(const Recipe& recipe, std::optional<double> chamber_t_k = std::nullopt) {
    return titles_of(hazards::check(recipe, chamber_t_k));
}

const Hazard& find(const std::vector<Hazard>& flags, std::string_view title) {
    const auto found = std::ranges::find(flags, title, &Hazard::title);
    if (found == flags.end()) throw std::runtime_error("no flag " + std::string(title));
    return *found;
}

TEST(Hazards, ChlorateWithSulfurPerchlorateAndAluminiumGivesTheTextbookFlagsInOrder) {
    const Recipe recipe = {
        {potassium_chlorate, 40},
        {builtin("SULFUR"), 10},
        {builtin("AMMONIUM PERCHLORATE (AP)"), 40},
        {builtin("ALUMINUM (PURE CRYSTALINE)"), 10},
    };
    const auto flags = hazards::check(recipe, std::nullopt);
    EXPECT_THAT(titles_of(flags),
                ElementsAre("Chlorate with sulfur", "Chlorate with an ammonium salt", "Chlorate with metal powder",
                            "Chlorate oxidizer", "Perchlorate with sulfur"));
    std::vector<Severity> severities;
    for (const auto& flag : flags) severities.push_back(flag.severity);
    EXPECT_THAT(severities, ElementsAre(Severity::Danger, Severity::Danger, Severity::Danger, Severity::Caution,
                                        Severity::Caution));
    EXPECT_EQ(flags[1].detail,
              "POTASSIUM CHLORATE with AMMONIUM PERCHLORATE (AP) can form ammonium chlorate, which decomposes on its "
              "own and can explode in storage. Do not mix them.");
    EXPECT_EQ(flags[2].detail,
              "POTASSIUM CHLORATE with ALUMINUM (PURE CRYSTALINE) is a flash composition, sensitive to friction, "
              "impact and static.");
}

TEST(Hazards, CommonHobbyPropellantsRaiseNoFlag) {
    const Recipe composite = {
        {builtin("AMMONIUM PERCHLORATE (AP)"), 68},
        {builtin("ALUMINUM (PURE CRYSTALINE)"), 18},
        {builtin("R45 HTPB (UTC)"), 14},
    };
    const Recipe sugar = {{builtin("POTASSIUM NITRATE"), 65}, {builtin("SORBITOL"), 35}};
    EXPECT_THAT(titles(composite, 3300.0), IsEmpty());
    EXPECT_THAT(titles(sugar, 1600.0), IsEmpty());
}

struct PredicateCase {
    const char* label;
    Ingredient ingredient;
    std::function<bool(const Item&)> predicate;
    bool expected;
};

TEST(Hazards, PredicatesRecogniseIngredientClassesByNameAndFormula) {
    const auto chlorate = [](const Item& item) { return item.chlorate(); };
    const auto perchlorate = [](const Item& item) { return item.perchlorate(); };
    const auto metal_nitrate = [](const Item& item) { return item.metal_nitrate(); };
    const auto is_ammonium_nitrate = [](const Item& item) { return item.ammonium_nitrate(); };
    const auto ammonium = [](const Item& item) { return item.ammonium(); };
    const auto is_sulfur = [](const Item& item) { return item.sulfur(); };
    const auto metal = [](std::string_view symbol) {
        return [symbol](const Item& item) { return item.metal(symbol); };
    };
    const Ingredient custom_an = make("my oxidizer", {{"N", 2}, {"H", 4}, {"O", 3}});
    const Ingredient split_an = make("white prills", {{"N", 1}, {"H", 4}, {"O", 3}, {"N", 1}});
    const Ingredient alloy = make("Al/Mg alloy", {{"AL", 1}, {"MG", 1}});
    const Ingredient unnamed_chlorate = make("white salt", {{"NA", 1}, {"CL", 1}, {"O", 3}});
    const Ingredient fluorochlorate = make("POTASSIUM FLUOROCHLORATE", {{"K", 1}, {"CL", 1}, {"O", 3}});
    const Ingredient nitrosyl_fluorochlorate =
        make("NITROSYLTETRAFLUOROCHLORATE", {{"N", 1}, {"O", 1}, {"F", 4}, {"CL", 1}});

    const PredicateCase cases[] = {
        {"N2 H4 O3 under any name", custom_an, is_ammonium_nitrate, true},
        {"N2 H4 O3 is not a metal nitrate", custom_an, metal_nitrate, false},
        {"N counted over two pairs", split_an, is_ammonium_nitrate, true},
        {"N2 H4 O3.5", make("x", {{"N", 2}, {"H", 4}, {"O", 3.5}}), is_ammonium_nitrate, false},
        {"AMMONIUM NITRATE by name", make("AMMONIUM NITRATE (PRILLED)", {{"C", 1}}), is_ammonium_nitrate, true},
        {"AMMONIUM NITRATE holds H", ammonium_nitrate, metal_nitrate, false},
        {"AMMONIUM NITRATE holds N and H", ammonium_nitrate, ammonium, true},
        {"potassium nitrate", potassium_nitrate, metal_nitrate, true},
        {"potassium nitrate is no ammonium nitrate", potassium_nitrate, is_ammonium_nitrate, false},
        {"a nitrate named with no formula", make("BARIUM NITRATE", {}), metal_nitrate, true},
        {"an organic nitrate", make("CELLULOSE NITRATE", {{"C", 6}, {"H", 7}, {"N", 3}, {"O", 11}}), metal_nitrate,
         false},
        {"alloy in the aluminium group", alloy, metal("AL"), true},
        {"alloy in the magnesium group", alloy, metal("MG"), true},
        {"alloy not in the zinc group", alloy, metal("ZN"), false},
        {"placeholder magnesium", make("MAGNESIUM (NON-REACTIVE)", {{"U3", 1}}), metal("MG"), false},
        {"aluminium oxide is no powder", make("ALUMINUM OXIDE", {{"AL", 2}, {"O", 3}}), metal("AL"), false},
        {"copper oxide is no powder", make("COPPER OXIDE", {{"O", 1}, {"CU", 2}}), metal("CU"), false},
        {"potassium chlorate", potassium_chlorate, chlorate, true},
        {"potassium chlorate is no perchlorate", potassium_chlorate, perchlorate, false},
        {"chlorate by formula", unnamed_chlorate, chlorate, true},
        {"perchlorate by formula", make("oxidizer B", {{"K", 1}, {"CL", 1}, {"O", 4}}), perchlorate, true},
        {"perchlorate by formula is no chlorate", make("oxidizer B", {{"K", 1}, {"CL", 1}, {"O", 4}}), chlorate, false},
        {"named perchlorate whatever the formula", make("LITHIUM PERCHLORATE (LICLO4)", {{"C", 1}}), perchlorate, true},
        {"named perchlorate with a chlorate formula", make("ODD PERCHLORATE", {{"K", 1}, {"CL", 1}, {"O", 3}}),
         chlorate, false},
        {"fluorochlorate with a chlorate formula", fluorochlorate, chlorate, true},
        {"fluorochlorate holding N and F", nitrosyl_fluorochlorate, chlorate, false},
        {"chlorine oxy-salt with carbon", make("x", {{"C", 1}, {"CL", 1}, {"O", 3}}), chlorate, false},
        {"chlorate holding H", make("x", {{"H", 1}, {"CL", 1}, {"O", 3}}), chlorate, false},
        {"AP by name is an ammonium salt", builtin("AMMONIUM PERCHLORATE (AP)"), ammonium, true},
        {"AP holds H, so only its name makes it a perchlorate", builtin("AMMONIUM PERCHLORATE (AP)"), perchlorate,
         true},
        {"AP with H and N by formula alone", make("oxidizer C", {{"N", 1}, {"H", 4}, {"CL", 1}, {"O", 4}}), perchlorate,
         false},
        {"ammonium named, no N or H", make("AMMONIUM PLACEHOLDER", {{"C", 1}}), ammonium, false},
        {"sulfur", sulfur, is_sulfur, true},
        {"sulfur as S8", make("flowers", {{"S", 8}}), is_sulfur, true},
        {"a sulfide by name", make("ANTIMONY TRISULFIDE", {{"SB", 2}, {"S", 3}}), is_sulfur, true},
        {"a sulphide by name", make("Antimony sulphide", {{"SB", 2}, {"S", 3}}), is_sulfur, true},
        {"a sulfate", make("CALCIUM SULFATE", {{"CA", 1}, {"S", 1}, {"O", 4}}), is_sulfur, false},
        {"empty formula", make("NOTHING", {}), is_sulfur, false},
    };
    for (const auto& row : cases) {
        const Item item{text::upper_ascii(row.ingredient.name), row.ingredient, 1.0};
        EXPECT_EQ(row.predicate(item), row.expected) << row.label;
    }
}

TEST(Hazards, CopperMetalNotItsOxideOrChromiteMeetsAmmoniumNitrate) {
    const std::pair<Ingredient, bool> cases[] = {
        {make("COPPER (PURE CRYSTALINE)", {{"CU", 1}}), true},
        {make("Brass powder", {{"CU", 2}, {"ZN", 1}}), true},
        {make("COPPER OXIDE", {{"O", 1}, {"CU", 2}}), false},
        {make("COPPER CHROMITE", {{"CR", 1}, {"CU", 1}, {"O", 3}}), false},
    };
    for (const auto& [copper, fires] : cases) {
        const auto got = titles({{ammonium_nitrate, 90}, {copper, 10}});
        EXPECT_EQ(std::ranges::count(got, "Ammonium nitrate with copper"), fires ? 1 : 0) << copper.name;
    }
}

TEST(Hazards, FlashCompositionNeedsLessThanEightPercentOrganicMaterial) {
    const auto flash = [](double binder_grams) {
        const Recipe recipe = {{potassium_perchlorate, 70}, {aluminium, 30 - binder_grams}, {binder, binder_grams}};
        return hazards::check(recipe, std::nullopt);
    };
    EXPECT_EQ(find(flash(5), "Flash composition").detail,
              "POTASSIUM PERCHLORATE with ALUMINUM and almost no binder (5% organic material) is a loose flash powder "
              "that can explode when ignited or struck, not a propellant.");
    EXPECT_THAT(find(flash(7.99), "Flash composition").detail, HasSubstr("(8% organic material)"));
    EXPECT_THAT(titles_of(flash(8)), IsEmpty());
    EXPECT_THAT(find(flash(0), "Flash composition").detail, HasSubstr("(0% organic material)"));
}

TEST(Hazards, LinesOfNoWeightJoinNoRuleAndAddNothingToTheTotal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THAT(titles({{potassium_chlorate, 50}, {sulfur, 0}, {aluminium, -3}, {red_phosphorus, nan}}),
                ElementsAre("Chlorate oxidizer"));
    // 5 g of binder in 100 g: the negative and not-a-number lines leave the organic share at 5 %.
    const Recipe recipe = {{potassium_perchlorate, 70}, {aluminium, 25}, {binder, 5}, {binder, -100}, {binder, nan}};
    EXPECT_THAT(find(hazards::check(recipe, std::nullopt), "Flash composition").detail,
                HasSubstr("(5% organic material)"));
    EXPECT_THAT(titles(Recipe{}), IsEmpty());
    EXPECT_THAT(titles({{sulfur, 0}}, 3600.0), ElementsAre("Unusually hot flame"));
}

TEST(Hazards, HotFlameNoteFromThirtySixHundredKelvin) {
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, nullptr}, {3599.9, nullptr}, {std::numeric_limits<double>::quiet_NaN(), nullptr},
        {3600.0, "3600"},        {3600.5, "3600"},  // ties go to the even whole number
        {3601.5, "3602"},        {4123.4, "4123"},
    };
    for (const auto& [temperature, shown] : cases) {
        const auto flags = hazards::check(Recipe{{binder, 10}}, temperature);
        if (!shown) {
            EXPECT_THAT(flags, IsEmpty()) << temperature.value_or(-1);
            continue;
        }
        ASSERT_EQ(flags.size(), 1U);
        EXPECT_EQ(flags[0].severity, Severity::Note);
        EXPECT_EQ(flags[0].detail, "The chamber temperature of " + std::string(shown) +
                                       " K is above what most hobby hardware sees. Expect faster nozzle throat "
                                       "erosion and plan for more liner and insulation.");
    }
}

TEST(Hazards, EachRuleFiresOnItsTextbookCase) {
    const Ingredient zinc = make("ZINC DUST", {{"ZN", 1}}, IngredientCategory::Metal);
    const Ingredient lead_azide = make("LEAD AZIDE", {{"PB", 1}, {"N", 6}}, IngredientCategory::Explosive);
    const Ingredient rdx = make("RDX", {{"C", 3}, {"H", 6}, {"N", 6}, {"O", 6}}, IngredientCategory::Explosive);
    const Ingredient nitroguanidine = make("NITROGUANIDINE", {{"C", 1}, {"H", 4}, {"N", 4}, {"O", 2}});
    const Ingredient beryllium = make("BERYLLIUM", {{"BE", 1}}, IngredientCategory::Metal);
    const Ingredient dichromate = make("POTASSIUM DICHROMATE", {{"K", 2}, {"CR", 2}, {"O", 7}});
    const Ingredient ptfe = make("Teflon", {{"C", 2}, {"F", 4}}, IngredientCategory::Binder);
    const std::pair<Recipe, std::vector<std::string>> cases[] = {
        {{{potassium_chlorate, 60}, {red_phosphorus, 40}}, {"Chlorate with phosphorus", "Chlorate oxidizer"}},
        {{{potassium_nitrate, 60}, {red_phosphorus, 40}}, {"Phosphorus with an oxidizer"}},
        {{{ammonium_nitrate, 60}, {zinc, 30}, {binder, 10}}, {"Ammonium nitrate with zinc"}},
        {{{ammonium_nitrate, 70}, {magnesium, 20}, {binder, 10}}, {"Magnesium with an ammonium salt"}},
        {{{potassium_nitrate, 70}, {aluminium, 20}, {binder, 10}}, {"Aluminum with a nitrate"}},
        {{{lead_azide, 1}, {binder, 99}}, {"Primary explosive", "Toxic heavy metal"}},
        {{{rdx, 20}, {nitroguanidine, 10}, {binder, 70}}, {"Explosive ingredient"}},
        {{{beryllium, 10}, {binder, 90}}, {"Beryllium"}},
        {{{dichromate, 2}, {binder, 98}}, {"Hexavalent chromium"}},
        {{{ptfe, 10}, {binder, 90}}, {"Fluorine in the exhaust"}},
    };
    for (const auto& [recipe, expected] : cases) {
        EXPECT_THAT(titles(recipe), ElementsAreArray(expected)) << recipe.front().first.name;
    }
}

TEST(Hazards, ChlorateDisplacesThePhosphorusOxidizerRule) {
    const auto flags =
        hazards::check(Recipe{{potassium_nitrate, 40}, {potassium_chlorate, 30}, {red_phosphorus, 30}}, std::nullopt);
    EXPECT_THAT(titles_of(flags), ElementsAre("Chlorate with phosphorus", "Chlorate oxidizer"));
    EXPECT_EQ(flags[0].detail,
              "POTASSIUM CHLORATE with RED PHOSPHORUS explodes from the slightest friction, even while being mixed. "
              "Do not mix them.");
    EXPECT_EQ(find(hazards::check(Recipe{{potassium_nitrate, 40}, {red_phosphorus, 30}}, std::nullopt),
                   "Phosphorus with an oxidizer")
                  .detail,
              "RED PHOSPHORUS with POTASSIUM NITRATE is highly sensitive to friction and impact.");
}

TEST(Hazards, EachHeavyMetalIsFlaggedOnItsOwnInTableOrder) {
    const Ingredient mercury_oxide = make("Mercuric oxide", {{"HG", 1}, {"O", 1}});
    const Ingredient lead_oxide = make("LEAD DIOXIDE", {{"PB", 1}, {"O", 2}});
    const auto flags = hazards::check(Recipe{{mercury_oxide, 5}, {binder, 90}, {lead_oxide, 5}}, std::nullopt);
    ASSERT_THAT(titles_of(flags), ElementsAre("Toxic heavy metal", "Toxic heavy metal"));
    EXPECT_EQ(flags[0].detail,
              "LEAD DIOXIDE contains lead. Its dust and the motor exhaust are toxic; avoid breathing either and "
              "consider a substitute.");
    EXPECT_THAT(flags[1].detail, testing::StartsWith("Mercuric oxide contains mercury. "));
}

TEST(Hazards, NamesAreTheEnteredNamesWithAdjacentRepeatsOnce) {
    const Ingredient fine = make("Al, fine", {{"AL", 1}});
    const auto detail = [&](const Recipe& recipe) {
        return find(hazards::check(recipe, std::nullopt), "Chlorate with metal powder").detail;
    };
    EXPECT_THAT(detail({{potassium_chlorate, 50}, {fine, 10}, {fine, 10}, {magnesium, 10}, {fine, 10}}),
                testing::StartsWith("POTASSIUM CHLORATE with Al, fine, MAGNESIUM, Al, fine is "));
    EXPECT_THAT(detail({{potassium_chlorate, 50}, {fine, 10}, {binder, 10}, {fine, 10}}),
                testing::StartsWith("POTASSIUM CHLORATE with Al, fine is "));
}

TEST(Hazards, DangerComesBeforeCautionBeforeNoteKeepingRuleOrder) {
    const Ingredient ptfe = make("Teflon", {{"C", 2}, {"F", 4}}, IngredientCategory::Binder);
    const Ingredient beryllium = make("BERYLLIUM", {{"BE", 1}}, IngredientCategory::Metal);
    const Recipe recipe = {{ptfe, 10}, {beryllium, 10}, {potassium_chlorate, 60}, {sulfur, 20}};
    EXPECT_THAT(titles(recipe, 3700.0),
                ElementsAre("Chlorate with sulfur", "Chlorate with metal powder", "Beryllium", "Chlorate oxidizer",
                            "Fluorine in the exhaust", "Unusually hot flame"));
}

TEST(Hazards, JsonFormHasSeverityTitleDetailInOrder) {
    const std::vector<Hazard> flags = {
        {Severity::Danger, "Beryllium", "B is toxic."}, {Severity::Caution, "T", "d \"q\""}, {Severity::Note, "N", ""}};
    EXPECT_EQ(json::dump(json::Value(flags)), R"([{"severity":"Danger","title":"Beryllium","detail":"B is toxic."},)"
                                              R"({"severity":"Caution","title":"T","detail":"d \"q\""},)"
                                              R"({"severity":"Note","title":"N","detail":""}])");
}

}  // namespace
