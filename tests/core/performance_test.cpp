#include "tavix_core/performance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "core/species_fixture.hpp"
#include "tavix_core/json.hpp"

namespace {

using tavix_core::equilibrium::Solver;
using tavix_core::ingredient::Formulation;
using tavix_core::performance::Conditions;
using tavix_core::performance::PSI_PER_ATM;
using tavix_core::performance::solve_with;
using tavix_core::performance::SolveResult;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using fixture::ap_htpb_al;
using fixture::knsb;
using fixture::lox_lh2;
using fixture::psi;
using fixture::solved;

struct Figure {
    const char* what;
    std::function<double(const SolveResult&)> value;
    double cea;
    double tolerance;  // relative
};

void expect_figures(const SolveResult& result, const std::vector<Figure>& figures) {
    for (const Figure& figure : figures) {
        const double value = figure.value(result);
        EXPECT_NEAR(value, figure.cea, figure.tolerance * figure.cea)
            << figure.what << ": " << value << " against CEA's " << figure.cea;
    }
}

constexpr double CHAMBER_T = 0.003;
constexpr double PERFORMANCE = 0.005;
constexpr double EXIT = 0.015;

// NASA CEA on the same thermo.inp, 1000 psi chamber, 14.7 psi exit.
TEST(Solve, KnsbMatchesCea) {
    const SolveResult r = solved(knsb());
    expect_figures(
        r, {
               {"chamber T", [](auto& s) { return s.chamber.t_k; }, 1602.45, CHAMBER_T},
               {"shifting c*", [](auto& s) { return s.shifting.cstar_ft_s; }, 2990.9, PERFORMANCE},
               {"shifting Isp", [](auto& s) { return s.shifting.isp_s; }, 153.38, PERFORMANCE},
               {"shifting CF", [](auto& s) { return s.shifting.thrust_coefficient; }, 1.6500, PERFORMANCE},
               {"expansion ratio", [](auto& s) { return s.shifting.opt_expansion; }, 10.65, EXIT},
               {"exit T", [](auto& s) { return s.shifting.exit_t_k; }, 1033.9, EXIT},
               {"frozen Isp", [](auto& s) { return s.frozen.isp_s; }, 151.24, PERFORMANCE},
               {"frozen c*", [](auto& s) { return s.frozen.cstar_ft_s; }, 2981.8, PERFORMANCE},
               {"frozen-at-throat Isp", [](auto& s) { return s.frozen_at_throat.value().isp_s; }, 151.58, PERFORMANCE},
               {"Isp at expansion ratio 1", [](auto& s) { return s.shifting.isp_star_s.value(); }, 114.5, PERFORMANCE},
               {"nozzle pressure at ratio 10", [](auto& s) { return s.nozzle.at(9).exit_p_atm; }, 1.08, EXIT},
               {"vacuum Isp at ratio 10", [](auto& s) { return s.nozzle.at(9).isp_vacuum_s; }, 167.0, PERFORMANCE},
           });
    EXPECT_THAT(r.warnings, testing::IsEmpty());
}

TEST(Solve, ApHtpbAluminiumMatchesCea) {
    expect_figures(solved(ap_htpb_al()),
                   {
                       {"chamber T", [](auto& s) { return s.chamber.t_k; }, 2748.9, CHAMBER_T},
                       {"shifting c*", [](auto& s) { return s.shifting.cstar_ft_s; }, 5022.9, PERFORMANCE},
                       {"shifting Isp", [](auto& s) { return s.shifting.isp_s; }, 250.77, PERFORMANCE},
                   });
}

TEST(Solve, LoxLh2MatchesCea) {
    expect_figures(solved(lox_lh2()),
                   {
                       {"chamber T", [](auto& s) { return s.chamber.t_k; }, 3483.0, CHAMBER_T},
                       {"shifting c*", [](auto& s) { return s.shifting.cstar_ft_s; }, 7560.5, PERFORMANCE},
                       {"shifting Isp", [](auto& s) { return s.shifting.isp_s; }, 381.45, PERFORMANCE},
                       {"expansion ratio", [](auto& s) { return s.shifting.opt_expansion; }, 9.47, EXIT},
                   });
}

TEST(Solve, RecordsTheRecipeTotals) {
    const SolveResult r = solved(knsb());
    EXPECT_EQ(r.total_mass_g, 100.0);
    EXPECT_EQ(r.system_enthalpy_cal, 65.0 * -1167.0 + 35.0 * -1776.0);  // reactants at 298 K: exactly
    EXPECT_NEAR(r.density_g_cc, 100.0 / (65.0 / 2.109 + 35.0 / 1.489), 1e-12);
    EXPECT_TRUE(r.density_known);
    const std::vector<std::string> symbols{"H", "C", "N", "O", "K"};
    ASSERT_EQ(r.gram_atoms.size(), symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(r.gram_atoms[i].first, symbols[i]);
    EXPECT_NEAR(r.gram_atoms[4].second, 65.0 / (39.098 + 14.007 + 3 * 15.999), 1e-12);
    EXPECT_EQ(r.chamber.enthalpy_kcal, r.system_enthalpy_cal / 1000.0);
    EXPECT_GT(r.species_considered, 100u);
}

TEST(Solve, NozzleTableRunsFromRatioOneToOneHundredAlongFallingPressure) {
    const SolveResult r = solved(knsb());
    ASSERT_EQ(r.nozzle.size(), 100u);
    double previous = r.shifting.throat_p_atm;
    for (std::size_t i = 0; i < r.nozzle.size(); ++i) {
        const auto& row = r.nozzle[i];
        EXPECT_EQ(row.expansion_ratio, static_cast<double>(i + 1));
        EXPECT_LE(row.exit_p_atm, previous) << i;
        EXPECT_GE(row.exit_p_atm, previous / 3.0) << i;
        if (row.exit_p_atm < 1.0) {
            EXPECT_LT(row.isp_sea_level_s, row.isp_optimum_s) << i;
        } else {
            EXPECT_GT(row.isp_sea_level_s, row.isp_optimum_s) << i;
        }
        previous = row.exit_p_atm;
    }
    EXPECT_EQ(r.shifting.isp_star_s, r.nozzle.front().isp_vacuum_s);
    EXPECT_FALSE(r.frozen.isp_star_s.has_value());
    // Far beyond the design point the exit pressure drops low enough to separate at sea level.
    EXPECT_FALSE(r.nozzle[9].separates_at_sea_level);
    EXPECT_TRUE(r.nozzle[99].separates_at_sea_level);
}

TEST(Solve, SeaLevelSeparationFollowsTheSchmuckerCriterion) {
    const double chamber = 68.024;
    EXPECT_NEAR(tavix_core::performance::separation_pressure_atm(1.2, chamber, 0.2), 0.29835, 5e-5);
    EXPECT_NEAR(tavix_core::performance::separation_pressure_atm(1.2, chamber, 0.5), 0.32849, 5e-5);
    EXPECT_EQ(tavix_core::performance::separation_pressure_atm(1.2, 1.5, 0.9), 1.0);  // subsonic exit

    EXPECT_EQ(tavix_core::performance::separation_warning(1.2, chamber, 2.940138 / PSI_PER_ATM),
              "Fired at sea level, this nozzle's flow would separate from the wall: the exit pressure, 2.9 psi, is "
              "below the 4.4 psi at which the Schmucker criterion puts separation. That is fine for a motor that only "
              "fires at altitude.");
    EXPECT_FALSE(tavix_core::performance::separation_warning(1.2, chamber, 7.350345 / PSI_PER_ATM));
    EXPECT_FALSE(tavix_core::performance::separation_warning(1.2, chamber, 1.0));
    EXPECT_FALSE(tavix_core::performance::separation_warning(1.2, chamber, 1.5));
    EXPECT_THAT(tavix_core::performance::separation_warning(1.2, 1.5, 0.9).value(),
                testing::HasSubstr("the exit pressure, 13.2 psi, is below the 14.7 psi"));
    // An exponent that is not a number counts as 1.0001.
    EXPECT_EQ(tavix_core::performance::separation_pressure_atm(NaN, chamber, 0.2),
              tavix_core::performance::separation_pressure_atm(1.0001, chamber, 0.2));

    const SolveResult low_exit = solved(knsb(), psi(1000, 2.0));
    ASSERT_EQ(low_exit.warnings.size(), 1u);
    EXPECT_THAT(low_exit.warnings[0], testing::StartsWith("Fired at sea level, this nozzle's flow would separate"));
}

TEST(Solve, IngredientWithoutDensityStillGivesNumbersAndAWarning) {
    Formulation recipe = knsb();
    recipe.items[1].first.density_g_cc = 0.0;
    const SolveResult r = solved(recipe);
    EXPECT_FALSE(r.density_known);
    EXPECT_NEAR(r.density_g_cc, 100.0 / (65.0 / 2.109 + 35.0 / 0.000276799), 1e-12);
    EXPECT_TRUE(std::isfinite(r.shifting.density_isp));
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"One or more ingredients have no density; density values are not meaningful."});
}

TEST(Snapshot, ListsSpeciesAboveTheSolversThresholdLargestFirst) {
    const auto set = fixture::species_named({"H2", "H2O", "O2", "H2O(L)"});
    const Formulation recipe = fixture::recipe({{fixture::ingredient("W", {{"H", 2}, {"O", 1}}, -3800.0, 1.0), 1.0}});
    auto solver = tavix_core::performance::prepare_solver(set, recipe, psi(1000, 14.7));
    ASSERT_TRUE(solver.has_value());
    solver->free_energies(400.0);
    const double tiny = solver->tiny;
    solver->moles = {2e-3, 1.001 * tiny, 1.0001 * 1.001 * tiny, 2e-3};  // H2, H2O at the cut, O2 just above, water
    solver->cp_total = 10.0;
    solver->gas_moles = 2e-3;
    const auto state = tavix_core::performance::snapshot(*solver, 400.0, 2.0, -1500.0, 12.0);
    ASSERT_EQ(state.composition.size(), 3u);
    EXPECT_EQ(state.composition[0].name, "H2");  // equal amounts: the gas before the liquid
    EXPECT_FALSE(state.composition[0].condensed);
    EXPECT_EQ(state.composition[1].name, "H2O(L)");
    EXPECT_TRUE(state.composition[1].condensed);
    EXPECT_EQ(state.composition[2].name, "O2");
    EXPECT_EQ(state.enthalpy_kcal, -1.5);
    EXPECT_NEAR(state.gamma, 10.0 / (10.0 - 1.9871 * 2e-3), 1e-12);
    EXPECT_EQ(state.condensed_moles, 2e-3);
    EXPECT_NEAR(state.mol_weight, 1.0 / (4e-3 + 1.001 * tiny + 1.0001 * 1.001 * tiny), 1e-9);
}

TEST(Design, StoringASlotTwiceKeepsTheSecondValues) {
    const auto set = fixture::species_named({"H2", "H2O", "O2", "H2O(L)"});
    const Formulation recipe = fixture::recipe({{fixture::ingredient("W", {{"H", 2}, {"O", 1}}, -3800.0, 1.0), 1.0}});
    auto solver = tavix_core::performance::prepare_solver(set, recipe, psi(1000, 14.7));
    ASSERT_TRUE(solver.has_value());
    tavix_core::performance::Design design;
    solver->moles = {0.0, 0.0, 0.0, 0.05};
    solver->gas_moles = 0.5;
    design.store(*solver, 2, 1000.0, 2.0, -100.0);
    solver->moles = {0.0, 0.0, 0.0, 0.0};
    solver->gas_moles = 0.25;
    design.store(*solver, 2, 900.0, 1.0, -200.0);
    EXPECT_EQ(design.t_k[2], 900.0);
    EXPECT_EQ(design.p_atm[2], 1.0);
    EXPECT_EQ(design.h_cal[2], -200.0);
    EXPECT_NEAR(design.v_l[2], 0.08205 * 0.25 * 900.0 / 1.0, 1e-12);
    EXPECT_THAT(design.phases[2], testing::IsEmpty());
    EXPECT_THROW(design.store(*solver, 24, 900.0, 1.0, -200.0), tavix_core::ProgramFault);
}

TEST(Solve, TraceLinesDescribeTheStationsWhenAsked) {
    ASSERT_EQ(setenv("TAVIX_TRACE", "", 1), 0);
    testing::internal::CaptureStderr();
    const SolveResult r = solved(knsb());
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("TAVIX_TRACE");

    const std::regex station(R"(pt (\d+): T=-?\d+\.\d\d P=-?\d+\.\d{4} H=-?\d+\.\d V=-?\d+\.\d{4} ph=\[[0-9, ]*\])");
    const std::regex probe(
        R"(tsbal k=\d+ T=\d+\.\d{3} -> P=\d+\.\d{4} H=-?\d+\.\d ph=\[[0-9, ]*\] \(pup=\d+\.\d{3} plo=\d+\.\d{3}\))");
    std::vector<int> stations;
    int probes = 0;
    std::size_t at = 0;
    while (at < trace.size()) {
        const std::size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        std::smatch match;
        if (std::regex_match(line, match, station)) {
            stations.push_back(std::stoi(match[1]));
        } else {
            EXPECT_TRUE(std::regex_match(line, probe)) << line;
            ++probes;
        }
        at = end + 1;
    }
    // Frozen flow: the chamber and the exit; shifting flow: at least one inserted station.
    ASSERT_GE(stations.size(), 5u);
    EXPECT_EQ(stations[0], 1);
    EXPECT_EQ(stations[1], 2);
    EXPECT_EQ(stations[2], 1);
    EXPECT_EQ(stations.back(), static_cast<int>(stations.size()) - 2);
    EXPECT_GT(probes, 0);
    EXPECT_EQ(r.nozzle.size(), 100u);
}

TEST(SolveResultJson, HasTheSixteenKeysInOrderWithNullForMissingAndNonFinite) {
    SolveResult result;
    result.gram_atoms = {{"H", 3.5}, {"C", 1.25}};
    result.chamber.gamma = NaN;
    result.shifting.isp_star_s = std::numeric_limits<double>::infinity();
    result.nozzle.resize(2);
    result.warnings = {"a \"quoted\" warning"};
    const std::string text = tavix_core::json::dump(tavix_core::performance::to_json(result));

    const auto parsed = tavix_core::json::Value::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : parsed.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"total_mass_g", "density_g_cc", "density_known", "gram_atoms",
                                              "system_enthalpy_cal", "chamber", "exhaust", "frozen", "shifting",
                                              "frozen_at_throat", "nozzle", "species_considered", "warnings",
                                              "appearance", "balance", "transport"}));
    EXPECT_THAT(text, testing::Not(testing::ContainsRegex("[ \n]\"")));
    EXPECT_THAT(text, testing::StartsWith(R"({"total_mass_g":0.0,"density_g_cc":0.0,"density_known":true,)"
                                          R"("gram_atoms":[["H",3.5],["C",1.25]],"system_enthalpy_cal":0.0,)"));
    EXPECT_THAT(text, testing::HasSubstr(R"("gamma":null)"));
    EXPECT_THAT(text, testing::HasSubstr(R"("cstar_ft_s":0.0,"isp_star_s":null,"opt_expansion")"));
    EXPECT_THAT(text, testing::HasSubstr(R"("frozen_at_throat":null,"nozzle":[{"expansion_ratio":0.0,)"));
    EXPECT_THAT(text, testing::HasSubstr(R"("species_considered":0,"warnings":["a \"quoted\" warning"])"));
    EXPECT_THAT(text, testing::HasSubstr(R"("transport":{"chamber":null,"throat":null,"exhaust":null}})"));
    EXPECT_THAT(text, testing::HasSubstr(
                          R"("appearance":{"condensed_wt":0.0,"condensed":[],"soot_wt":0.0,"glow_wt":0.0,"hcl_wt":0.0,)"
                          R"("hf_wt":0.0,"h2o_wt":0.0,"smoke":"MinimumSmoke","emitters":[]},)"
                          R"("balance":{"oxygen_balance_pct":0.0,"equivalence_ratio":null,"unknown":[]})"));

    // Present records are objects with their keys in declaration order.
    result.frozen_at_throat = tavix_core::performance::ThroatFrozenRow{151.5, 953.25, 9.5, 1.625, 0.1};
    tavix_core::transport::Transport transport;
    transport.estimated = {"KOH"};
    result.transport.throat = transport;
    const std::string with_rows = tavix_core::json::dump(tavix_core::performance::to_json(result));
    EXPECT_THAT(with_rows, testing::HasSubstr(R"("frozen_at_throat":{"isp_s":151.5,"exit_t_k":953.25,)"
                                              R"("opt_expansion":9.5,"thrust_coefficient":1.625,"density_isp":0.1})"));
    EXPECT_THAT(with_rows,
                testing::HasSubstr(R"("throat":{"viscosity_mp":0.0,"conductivity_mw":0.0,"prandtl":0.0,)"
                                   R"("cp_gas_j_kg_k":0.0,"gas_mol_weight":0.0,"gas_mass_g":0.0,"coverage":0.0,)"
                                   R"("estimated":["KOH"],"extrapolated":false})"));
}

}  // namespace
