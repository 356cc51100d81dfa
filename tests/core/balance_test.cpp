/*
 * Checks the oxygen balance and equivalence ratio that compute() derives from gram-atoms and a
 * total mass. Fuel valences are set against oxidizing ones: their difference, scaled by mass,
 * gives the balance in percent, and fuel divided by oxidizer gives the ratio. Some tests pass
 * gram-atoms directly, some derive them from a recipe through gram_atoms_of(), and one reads the
 * balance carried by a full solve. Elements without a valence are reported by symbol and left out
 * of both figures.
 */
#include "tavix_core/balance.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/species_fixture.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"

namespace {

using tavix_core::balance::Balance;
using tavix_core::balance::compute;
using GramAtoms = std::vector<std::pair<std::string, double>>;

// Gram-atoms as the solve hands them over: (symbol, gram-atoms) in element-table order.
GramAtoms gram_atoms_of(const tavix_core::ingredient::Formulation& recipe) {
    // Keeps the order in which gram_atoms() returns its rows, because compute() lists unknown
    // elements in the order it receives them.
    GramAtoms out;
    for (const auto& [row, amount] : tavix_core::performance::gram_atoms(recipe, false))
        out.emplace_back(std::string(tavix_core::elements::row(row).symbol), amount);
    return out;
}

// Expected figures are rounded as printed, to one decimal for the balance and three for the ratio.
// The tolerances in the test are half of the last digit.
struct PublishedCase {
    const char* recipe;
    tavix_core::ingredient::Formulation formulation;
    double oxygen_balance_pct;
    double equivalence_ratio;
};

TEST(OxygenBalance, SolvesCarryThePublishedFigures) {
    const PublishedCase cases[] = {
        {"AP", fixture::recipe({{fixture::ammonium_perchlorate(), 100.0}}), 34.0, 0.444},
        {"KNO3/sorbitol 65/35", fixture::knsb(), -14.2, 1.289},
        {"AP/HTPB/Al 68/20/12", fixture::ap_htpb_al(), -51.7, 2.234},
    };
    for (const auto& c : cases) {
        const Balance balance = fixture::solved(c.formulation).balance;
        EXPECT_NEAR(balance.oxygen_balance_pct, c.oxygen_balance_pct, 0.05) << c.recipe;
        // The ratio is optional, so its presence is asserted before it is dereferenced; reading an
        // empty one would be undefined behaviour.
        ASSERT_TRUE(balance.equivalence_ratio) << c.recipe;
        EXPECT_NEAR(*balance.equivalence_ratio, c.equivalence_ratio, 0.0005) << c.recipe;
        EXPECT_TRUE(balance.unknown.empty()) << c.recipe;
    }
}

TEST(OxygenBalance, AmmoniumPerchlorateWorkedExactly) {
    // One mole, 117.485 g: four fuel valences (H) against nine oxidizing ones (4 O and 1 Cl).
    const Balance balance = compute(GramAtoms{{"H", 4}, {"N", 1}, {"O", 4}, {"CL", 1}}, 117.485);
    // Each surplus oxidizing valence stands for half an oxygen atom, 15.999 / 2 = 7.9995 g, or
    // 799.95 once taken as a percentage. Here 9 - 4 = 5 valences are left over, giving about
    // +34.05 %. Nitrogen counts on neither side.
    EXPECT_DOUBLE_EQ(balance.oxygen_balance_pct, 5 * 799.95 / 117.485);
    EXPECT_DOUBLE_EQ(*balance.equivalence_ratio, 4.0 / 9.0);
}

TEST(OxygenBalance, SulfurBurnsToSulfurDioxide) {
    // 100 g of black powder, KNO3/C/S 75/15/10 with the charcoal as pure carbon, worked by hand with the
    // element table's weights (K 39.098, N 14.007, O 15.999, C 12.011, S 32.06):
    //   KNO3 at 101.102 g/mol: 0.741825 mol, so 0.741825 fuel valences (K) and 6 x 0.741825 = 4.450951
    //   oxidizing ones (O); C: 1.248855 gram-atoms x 4 = 4.995421; S: 0.311915 gram-atoms x 4 = 1.247661.
    //   Oxygen balance (4.450951 - 6.984907) x 799.95 / 100 = -20.270 %; equivalence ratio
    //   6.984907 / 4.450951 = 1.5693. (Sulfur burnt to SO3 would give -25.261 % and 1.7095.)
    const auto black_powder = fixture::recipe({{fixture::potassium_nitrate(), 75.0},
                                               {fixture::ingredient("CHARCOAL", {{"C", 1}}, 0.0, 2.0), 15.0},
                                               {fixture::ingredient("SULFUR", {{"S", 1}}, 0.0, 2.07), 10.0}});
    // The mass passed must be that of the recipe the gram-atoms came from, here 75 + 15 + 10 = 100
    // g; a different total would scale the balance but leave the ratio unchanged.
    const Balance balance = compute(gram_atoms_of(black_powder), 100.0);
    EXPECT_NEAR(balance.oxygen_balance_pct, -20.270, 0.0005);
    ASSERT_TRUE(balance.equivalence_ratio);
    EXPECT_NEAR(*balance.equivalence_ratio, 1.5693, 0.00005);
}

// One direct call to compute() with its expected results; nullopt means that there is no ratio to
// report.
struct EdgeCase {
    const char* what;
    GramAtoms gram_atoms;
    double total_mass_g;
    double oxygen_balance_pct;
    std::optional<double> equivalence_ratio;
};

TEST(OxygenBalance, EdgeCases) {
    // Without oxidizing valences the ratio is absent, even when there is no fuel either. Without a
    // usable mass the balance is 0, yet the ratio survives because it needs no mass: H4 against O4
    // is 4 / 8 = 0.5. In the mixed-case row both chlorine spellings add up, giving 2 - 1 = 1
    // surplus valence and 799.95 % at 1 g.
    const EdgeCase cases[] = {
        {"fuel and nitrogen only", {{"H", 2}, {"C", 1}, {"N", 1}}, 10.0, -6 * 799.95 / 10.0, std::nullopt},
        {"nitrogen and noble gases", {{"HE", 1}, {"N", 2}, {"AR", 3}}, 10.0, 0.0, std::nullopt},
        {"no mass", {{"H", 4}, {"O", 4}}, 0.0, 0.0, 0.5},
        {"mass not a number", {{"H", 4}, {"O", 4}}, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.5},
        {"stoichiometric", {{"H", 2}, {"O", 1}}, 18.015, 0.0, 1.0},
        {"symbols in any letter case", {{"h", 1}, {"Cl", 1}, {"cl", 1}}, 1.0, 799.95, 0.5},
        {"no gram-atoms", {}, 100.0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const Balance balance = compute(c.gram_atoms, c.total_mass_g);
        EXPECT_DOUBLE_EQ(balance.oxygen_balance_pct, c.oxygen_balance_pct) << c.what;
        // Compares the optionals as a whole, so an absent ratio matches only an absent one. Exact
        // equality works because 0.5 and 1.0 have exact binary forms.
        EXPECT_EQ(balance.equivalence_ratio, c.equivalence_ratio) << c.what;
        EXPECT_TRUE(balance.unknown.empty()) << c.what;
    }
}

// H2 and O supply two valences each, so any contribution from the other symbols would move the
// results off 0 and 1. HG at zero and XX at a negative amount are not listed, while U1 at 0.1 is.
TEST(OxygenBalance, ListsElementsWithoutValenceInRecipeOrder) {
    const Balance balance =
        compute(GramAtoms{{"H", 2}, {"O", 1}, {"SE", 0.5}, {"D", 1}, {"HG", 0}, {"U1", 0.1}, {"XX", -1}}, 20.0);
    EXPECT_EQ(balance.unknown, (std::vector<std::string>{"SE", "D", "U1"}));
    EXPECT_DOUBLE_EQ(balance.oxygen_balance_pct, 0.0);  // the unknown elements add nothing
    EXPECT_DOUBLE_EQ(*balance.equivalence_ratio, 1.0);
}

// The ingredient names U1, D, SE, but the result reads SE, D, U1: gram_atoms() puts the elements
// in table order before compute() sees them.
TEST(OxygenBalance, ElementsWithoutValenceFollowTheElementTable) {
    const auto odd = fixture::ingredient("ODD", {{"U1", 1}, {"D", 2}, {"SE", 1}, {"O", 1}}, 0.0, 1.0);
    EXPECT_EQ(compute(gram_atoms_of(fixture::recipe({{odd, 10.0}})), 10.0).unknown,
              (std::vector<std::string>{"SE", "D", "U1"}));
}

// One carbon is four fuel valences, so at 1 g the balance is -4 * 799.95 = -3199.8, and with no
// oxidizer the ratio is written as null instead of being omitted. The second record has zero mass,
// so its balance is 0.0 beside a real ratio.
TEST(OxygenBalance, JsonKeysInOrderWithNullForAbsentRatio) {
    EXPECT_EQ(tavix_core::json::dump(tavix_core::balance::to_json(compute(GramAtoms{{"C", 1}, {"D", 1}}, 1.0))),
              R"({"oxygen_balance_pct":-3199.8,"equivalence_ratio":null,"unknown":["D"]})");
    EXPECT_EQ(tavix_core::json::dump(tavix_core::balance::to_json(compute(GramAtoms{{"H", 2}, {"O", 1}}, 0.0))),
              R"({"oxygen_balance_pct":0.0,"equivalence_ratio":1.0,"unknown":[]})");
}

}  // namespace
