#include <gtest/gtest.h>

#include <string>

#include "species_fixture.hpp"
#include "tavix_data/janinput.hpp"

namespace {

using tavix_core::equilibrium::SolveError;
using tavix_core::performance::SolveResult;

SolveResult solved(const tavix_core::species::SpeciesSet& species, const tavix_core::ingredient::Formulation& recipe) {
    auto outcome = fixture::solve(species, recipe);
    if (!outcome) throw std::runtime_error("the solve failed");
    return std::move(outcome->result);
}

// The legacy fits are made from NASA's, so a solve on either set must tell the user the same story.
TEST(LegacySpeciesSolve, AgreesWithTheCeaSetWithinHalfAPercent) {
    const std::pair<const char*, tavix_core::ingredient::Formulation> recipes[] = {
        {"KNSB 65/35", fixture::knsb()},
        {"AP/HTPB/Al 68/20/12", fixture::ap_htpb_al()},
    };
    for (const auto& [name, recipe] : recipes) {
        const SolveResult cea = solved(fixture::cea(), recipe);
        const SolveResult legacy = solved(fixture::legacy(), recipe);
        EXPECT_NEAR(legacy.chamber.t_k, cea.chamber.t_k, 0.005 * cea.chamber.t_k) << name;
        EXPECT_NEAR(legacy.shifting.cstar_ft_s, cea.shifting.cstar_ft_s, 0.005 * cea.shifting.cstar_ft_s) << name;
        EXPECT_NEAR(legacy.shifting.isp_s, cea.shifting.isp_s, 0.005 * cea.shifting.isp_s) << name;
    }
}

TEST(LegacySpeciesSolve, HasNoBismuthProducts) {
    const auto bismuth_trioxide = fixture::ingredient("BISMUTH TRIOXIDE", {{"BI", 2}, {"O", 3}}, -316.0, 8.9);
    auto recipe = fixture::knsb();
    recipe.items.emplace_back(bismuth_trioxide, 5.0);
    const auto outcome = fixture::solve(fixture::legacy(), recipe);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SolveError::missing_element("BI"));
    // The CEA set carries the bismuth supplement, so the same recipe solves there.
    EXPECT_TRUE(fixture::solve(fixture::cea(), recipe));
}

}  // namespace
