/*
 * Runs the ballistics commands by name with JSON arguments and checks their numbers, key order and
 * exact refusal messages. In the Ballistics fixture, result and error both go through run, which
 * calls run_once with the command table and the fixture's AppState; result expects success and
 * error expects a refusal. The BurnFitReader test calls the burn fit readers directly, without a
 * command. Messages are compared whole, so rewording one in the program means changing it here
 * too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <variant>

#include "app/ballistics/burn_rate.hpp"
#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "session.hpp"

namespace {

using namespace ombrel_lib;

json::Value parsed(std::string_view text) {
    return json::Value::parse(text);
}

class Ballistics : public testing::Test {
protected:
    // The empty callback discards whatever is passed to it; these tests look at the returned
    // Outcome alone.
    Outcome run(std::string_view name, const json::Value& args) {
        return ombrel_cmd::run_once(table, state, name, args, [](std::string_view, const json::Value&) {});
    }
    // EXPECT does not stop the test: a refused command is recorded with its message, then the test
    // goes on with a null value, so later checks may fail as a consequence.
    json::Value result(std::string_view name, std::string_view args) {
        const Outcome outcome = run(name, parsed(args));
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.result() : json::Value();
    }
    std::string error(std::string_view name, std::string_view args) {
        const Outcome outcome = run(name, parsed(args));
        EXPECT_FALSE(outcome.ok()) << json::dump(outcome.result());
        return outcome.ok() ? "" : outcome.error();
    }

    const CommandTable table = command_table();
    // GoogleTest builds a new fixture for each TEST_F, so state does not leak between tests,
    // though several commands run within one test share it.
    AppState state;
};

// Null becomes NaN, which fails EXPECT_NEAR, EXPECT_GT and EXPECT_LT, so a missing number shows up
// as a failed check on the line that wanted it.
double number(const json::Value& value) {
    return value.is_null() ? NAN : value.get<double>();
}

// ---- fit_burn_rate

TEST_F(Ballistics, FitBurnRateFindsTheLawThroughTwoFirings) {
    // One firing is an object and the other an array in the order pressure, rate, so this also
    // covers both accepted forms.
    const json::Value fit = result("fit_burn_rate", R"({"tests": [{"pressure_psi": 500, "rate_in_s": 0.2},
                                                                 [1000, 0.3]]})");
    EXPECT_NEAR(number(fit["n"]), 0.5849625, 1e-7);  // ln 1.5 / ln 2
    // From the first firing: 0.2 / 500^0.5849625 = 0.005275.
    EXPECT_NEAR(number(fit["a"]), 0.00527514, 1e-8);
    // The same law in mm/s with the pressure in MPa: 0.00527514 × 25.4 × 145.038^0.5849625 =
    // 2.4629.
    EXPECT_NEAR(number(fit["a_si"]), 2.462934, 1e-6);
    EXPECT_NEAR(number(fit["r_squared"]), 1.0, 1e-12);
    ASSERT_EQ(fit["fitted"].size(), 2u);
    EXPECT_NEAR(number(fit["fitted"][0]), 0.2, 1e-12);
    EXPECT_NEAR(number(fit["fitted"][1]), 0.3, 1e-12);
    // Compared as text because a number comparison would also accept 2.0; the count must be
    // written as an integer.
    EXPECT_EQ(json::dump(fit["tests_used"]), "2");
    std::vector<std::string> keys;
    for (const auto& [key, value] : fit.items()) keys.push_back(key);
    // A vector comparison, so the order of the keys matters as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "n", "a_si", "r_squared", "fitted", "tests_used"}));
}

TEST_F(Ballistics, FitBurnRateLeavesUnusableFiringsOutButFitsARateForEach) {
    const json::Value fit =
        result("fit_burn_rate", R"({"tests": [[500, 0.2], [800, 0], [-300, 0.1], [1000, 0.3], [2000, 0.5]]})");
    // The zero rate and the negative pressure are left out of the fit, yet fitted below keeps five
    // places, so its indexes still match the firings sent.
    EXPECT_EQ(fit["tests_used"], 3);
    ASSERT_EQ(fit["fitted"].size(), 5u);
    EXPECT_GT(number(fit["fitted"][1]), 0.2);  // the rate-less firing still gets the law's rate
    EXPECT_TRUE(fit["fitted"][2].is_null());   // a negative pressure to a fractional power
    // The three usable firings do not lie on one power law: the slope is ln 1.5 / ln 2 = 0.585
    // from 500 to 1000 psi and ln(5/3) / ln 2 = 0.737 from 1000 to 2000.
    EXPECT_LT(number(fit["r_squared"]), 1.0);
}

TEST_F(Ballistics, FitBurnRateWithEqualRatesHasNoExponent) {
    const json::Value fit = result("fit_burn_rate", R"({"tests": [[500, 0.25], [1000, 0.25], [1500, 0.25]]})");
    EXPECT_NEAR(number(fit["n"]), 0.0, 1e-12);
    EXPECT_NEAR(number(fit["a"]), 0.25, 1e-12);
    // Equal rates have no spread, so the usual ratio for r² would be 0/0; the answer must be
    // exactly 1, not null.
    EXPECT_EQ(fit["r_squared"], 1.0);
}

TEST_F(Ballistics, FitBurnRateRefusals) {
    // Usable firings are what count: [[500, 0.2], [1000, 0]] has two entries but one usable rate.
    const std::string two = "At least two test firings with pressure and burn rate are needed.";
    // Nearly equal pressures get this message too. Between 1000 and 1000.00001 the logarithms
    // differ by 1e-8, and ln 1.5 over that would give an exponent of about 40 million.
    const std::string apart = "The firings must be at different pressures to find the exponent.";
    // The first four cases read well and are refused by the fit; the last three fail while the
    // arguments are read, hence the "invalid args" prefix.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"tests": []})", two},
        {R"({"tests": [[500, 0.2], [1000, 0]]})", two},
        {R"({"tests": [[1000, 0.2], [1000, 0.3]]})", apart},
        {R"({"tests": [[1000, 0.2], [1000.00001, 0.3]]})", apart},
        {R"({"tests": [{"pressure_psi": 500}]})",
         "invalid args `tests` for command `fit_burn_rate`: missing field `rate_in_s`"},
        {R"({"tests": [{"pressure_psi": null, "rate_in_s": 0.2}]})",
         "invalid args `tests` for command `fit_burn_rate`: invalid type: unit value, expected a number"},
        {R"({"tests": ["500 psi"]})",
         "invalid args `tests` for command `fit_burn_rate`: invalid type: string \"500 psi\", expected struct "
         "BurnTest"},
    };
    for (const auto& [args, message] : cases) EXPECT_EQ(error("fit_burn_rate", args), message) << args;
}

TEST(BurnFitReader, ReadsALawBackOrNoneAndNamesWhatItExpects) {
    // The unknown keys "law" and "estimated_eff" are passed over, and 3.0 is accepted as the whole
    // number 3.
    const auto law = read_optional_burn_fit(parsed(
        R"({"law": "live", "a": 0.03, "n": 0.35, "a_si": 5, "r_squared": 1, "fitted": [], "tests_used": 3.0,
            "estimated_eff": 0.95})"));
    ASSERT_TRUE(law.has_value());
    const auto& fit = *law.value();
    EXPECT_EQ(fit.a, 0.03);
    EXPECT_EQ(fit.tests_used, 3u);

    // Null is a successful read that holds no law, not an error.
    const auto none = read_optional_burn_fit(json::Value());
    EXPECT_FALSE(none.value().has_value());
    // The array form takes the values in key order: a, n, a_si, r_squared, fitted, tests_used.
    const auto array = read_burn_fit(parsed("[0.03, 0.35, 5, 1, [0.2], 1]"));
    EXPECT_EQ(array.value().fitted, std::vector<double>{0.2});

    const std::pair<const char*, const char*> refusals[] = {
        {R"("fast")", "invalid type: string \"fast\", expected struct BurnFit"},
        {R"({"a": 0.03, "n": 0.35, "a_si": 5, "r_squared": 1, "fitted": []})", "missing field `tests_used`"},
        {R"({"a": 0.03, "n": 0.35, "a_si": 5, "r_squared": 1, "fitted": [], "tests_used": -1})",
         "invalid value: integer `-1`, expected a whole number, zero or above"},
        {R"({"a": 0.03, "n": 0.35, "a_si": 5, "r_squared": 1, "fitted": ["x"], "tests_used": 1})",
         "invalid type: string \"x\", expected a number"},
    };
    for (const auto& [text, reason] : refusals) {
        const auto read = read_optional_burn_fit(parsed(text));
        // ASSERT, because error() on the next line needs a failed read.
        ASSERT_TRUE(!read) << text;
        EXPECT_EQ(read.error().message, reason) << text;
    }
}

// ---- kn_design

constexpr std::string_view law = R"("ballistics": {"a": 0.03, "n": 0.35, "density_lb_in3": 0.06, "cstar_ft_s": 4800})";

// Wraps the shared law and the given members as {"req": {"ballistics": {...}, rest}}. The comma is
// added here, so rest must hold at least one member and have no comma at either end.
std::string kn_request(std::string_view rest) {
    return std::string(R"({"req": {)") + std::string(law) + ", " + std::string(rest) + "}}";
}

TEST_F(Ballistics, KnDesignSizesTheThroatForThePeakPressure) {
    const json::Value answer = result(
        "kn_design", kn_request(R"("pressures_psi": [500, 1000], "peak_psi": 1000, "grains": {"od_in": 3, "core_in": 1,
                      "length_in": 4.5, "count": 2})"));
    ASSERT_EQ(answer["table"].size(), 2u);
    EXPECT_EQ(answer["table"][0][0], 500);
    EXPECT_NEAR(number(answer["table"][0][1]), 211.506, 1e-3);
    // Kn is pressure over density × c* / g × rate. At 1000 psi the rate is 0.03 × 1000^0.35 =
    // 0.3366 in/s and 0.06 × 4800 / 32.174 = 8.951, so Kn = 1000 / (8.951 × 0.3366) = 331.9.
    EXPECT_NEAR(number(answer["kn_target"]), 331.888, 1e-3);
    const json::Value& design = answer["design"];
    // The burning area starts at 17π in², peaks at 19.083π when the core has opened to 1.833 in,
    // and ends at 15π. The throat is the peak area over the target Kn: 59.95 / 331.888 = 0.18064
    // in². The other pressures follow from Kn to the power 1 / (1 - n): 1000 × (295.656 /
    // 331.888)^(1 / 0.65) = 837.
    const std::pair<const char*, double> expected[] = {
        {"throat_dia_in", 0.479580}, {"throat_area_in2", 0.180639}, {"kn_initial", 295.656},
        {"kn_peak", 331.888},        {"kn_final", 260.873},         {"p_initial_psi", 837.07},
        {"p_peak_psi", 1000},        {"p_final_psi", 690.45},       {"web_in", 1},
        {"volume_in3", 56.549},
    };
    std::vector<std::string> keys;
    for (const auto& [key, value] : design.items()) keys.push_back(key);
    // ASSERT keeps the loop from reading past the end of expected. The loop then compares by
    // position, which fixes the key order too.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], expected[i].first);
        const double wanted = expected[i].second;
        // The tolerance is relative, since the expected values run from 0.18 to 1000.
        EXPECT_NEAR(number(design[keys[i]]), wanted, std::abs(wanted) * 1e-5) << keys[i];
    }
    EXPECT_TRUE(answer["design_error"].is_null());
}

TEST_F(Ballistics, KnDesignTableAndGrainProblemsLeaveTheRestStanding) {
    const json::Value skipped = result("kn_design", kn_request(R"("pressures_psi": [0, -5, 100], "peak_psi": 1000)"));
    // Pressures of zero or below are dropped without an error, so the row for 100 moves up to
    // index 0.
    ASSERT_EQ(skipped["table"].size(), 1u);
    EXPECT_EQ(skipped["table"][0][0], 100);
    EXPECT_TRUE(skipped["design"].is_null());
    // No grains were sent, so the missing design is not a problem to report.
    EXPECT_TRUE(skipped["design_error"].is_null());

    const json::Value no_count =
        result("kn_design", kn_request(R"("pressures_psi": [], "peak_psi": 1000, "grains": {"od_in": 3, "core_in": 1,
                                   "length_in": 4.5, "count": 0})"));
    EXPECT_TRUE(no_count["design"].is_null());
    EXPECT_EQ(no_count["design_error"], "The number of grains must be a whole number.");
    // A grain problem is reported in design_error and does not fail the command, so kn_target is
    // still worked out.
    EXPECT_NEAR(number(no_count["kn_target"]), 331.888, 1e-3);

    // End burners: the area never changes, so the pressure holds at the peak throughout.
    const json::Value end =
        result("kn_design", kn_request(R"("pressures_psi": [], "peak_psi": 800, "grains": {"od_in": 2, "length_in": 3,
                                   "count": 2, "end_burner": true})"));
    EXPECT_NEAR(number(end["design"]["p_initial_psi"]), 800, 1e-9);
    EXPECT_NEAR(number(end["design"]["p_final_psi"]), 800, 1e-9);
    // An end burner's web is the whole stack, 2 grains × 3 in. The request leaves out core_in,
    // which such a grain does not need.
    EXPECT_EQ(end["design"]["web_in"], 6.0);
}

TEST_F(Ballistics, KnDesignFailsOnTheLawFirstThenThePeak) {
    // The core is wider than the grain, yet the error expected below is about the peak pressure,
    // which shows that the peak is checked before the grains.
    const std::string bad_grains = R"("grains": {"od_in": 3, "core_in": 4, "length_in": 4.5, "count": 2})";
    EXPECT_EQ(error("kn_design", kn_request(R"("pressures_psi": [], "peak_psi": 0, )" + bad_grains)),
              "Enter the chamber pressure you want.");
    // Both the exponent and the peak are bad here, and the law is reported first. Pressure goes
    // with Kn to the power 1 / (1 - n), which has no value at n = 1.
    EXPECT_EQ(error("kn_design",
                    R"({"req": {"ballistics": {"a": 0.03, "n": 1, "density_lb_in3": 0.06, "cstar_ft_s": 4800},
                        "pressures_psi": [], "peak_psi": 0}})"),
              "The burn rate exponent must be below 1; at 1 or above the chamber pressure has no stable value.");
}

TEST_F(Ballistics, RecordsThatDoNotReadAreRefusedInTheReadersWords) {
    const std::pair<std::string, std::string> cases[] = {
        {kn_request(R"("pressures_psi": [], "peak_psi": 1000, "grains": {"core_in": 1, "length_in": 4.5, "count": 2})"),
         "invalid args `req` for command `kn_design`: missing field `od_in`"},
        {kn_request(R"("pressures_psi": [], "peak_psi": 1000, "grains": "three grains")"),
         "invalid args `req` for command `kn_design`: invalid type: string \"three grains\", expected struct Bates"},
        {kn_request(R"("pressures_psi": [], "peak_psi": null)"),
         "invalid args `req` for command `kn_design`: invalid type: unit value, expected a number"},
        {kn_request(R"("pressures_psi": [], "peak_psi": 1000, "grains": {"od_in": 3, "core_in": 1, "length_in": 4.5,
                       "count": 2, "end_burner": 1})"),
         "invalid args `req` for command `kn_design`: invalid type: integer `1`, expected a boolean"},
        {R"({"req": 5})",
         "invalid args `req` for command `kn_design`: invalid type: integer `5`, expected struct KnRequest"},
    };
    for (const auto& [args, message] : cases) EXPECT_EQ(error("kn_design", args), message) << args;
    EXPECT_EQ(error("kn_pressures", R"({"req": {"firings": [7], "density_lb_in3": 0.06, "cstar_ft_s": 4800}})"),
              "invalid args `req` for command `kn_pressures`: invalid type: integer `7`, expected struct KnFiring");
    EXPECT_EQ(error("burn_mass_flux", R"({"req": {"firings": {}, "density_lb_in3": 0.06}})"),
              "invalid args `req` for command `burn_mass_flux`: invalid type: map, expected an array");
    // A request may also be an array of its fields in order, so an empty one is refused for its
    // length and not for its type.
    EXPECT_EQ(error("burn_mass_flux", R"({"req": []})"),
              "invalid args `req` for command `burn_mass_flux`: invalid length 0, expected struct FluxRequest with 2 "
              "elements");
}

// ---- kn_pressures

TEST_F(Ballistics, KnPressuresEstimatesEachFiringOrSaysWhyNot) {
    const json::Value answers = result("kn_pressures", R"({"req": {"firings": [
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2}, "throat_dia_in": 0.5, "burn_time_s": 2},
        {"grains": {"od_in": 2, "length_in": 3, "count": 2, "end_burner": true}, "throat_dia_in": 0.25,
         "burn_time_s": 10},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 1.5}, "throat_dia_in": 0.5, "burn_time_s": 2},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2}, "throat_dia_in": 1, "burn_time_s": 2},
        {"grains": {"od_in": 2, "length_in": 3, "count": 1, "end_burner": true}, "throat_dia_in": 2, "burn_time_s": 2},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2}, "throat_dia_in": 0, "burn_time_s": 0},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2}, "throat_dia_in": 0.5, "burn_time_s": 0}
      ], "density_lb_in3": 0.06, "cstar_ft_s": 4800}})");
    ASSERT_EQ(answers.size(), 7u);
    // The first 37 characters fix the key order and show that a whole web is written as 1.0, not
    // 1.
    EXPECT_EQ(json::dump(answers[0]).substr(0, 37), R"({"estimate":{"web_in":1.0,"rate_in_s")");
    EXPECT_EQ(answers[0]["estimate"]["rate_in_s"], 0.5);
    // The mean burning area is close to volume over web, 18π in², and the throat is π/16 in²,
    // which gives 288. The pressure is then 288 × 8.951 × 0.5 = 1289 psi.
    EXPECT_NEAR(number(answers[0]["estimate"]["kn"]), 288.0001, 1e-4);
    EXPECT_NEAR(number(answers[0]["estimate"]["pressure_psi"]), 1288.99, 1e-2);
    EXPECT_TRUE(answers[0]["error"].is_null());
    EXPECT_EQ(answers[1]["estimate"]["web_in"], 6.0);
    EXPECT_NEAR(number(answers[1]["estimate"]["rate_in_s"]), 0.6, 1e-15);
    // The stack burns on one face of π in² over a throat of π/64 in², so Kn is 64; the rate is 6
    // in / 10 s.
    EXPECT_NEAR(number(answers[1]["estimate"]["kn"]), 64.0, 1e-9);
    EXPECT_NEAR(number(answers[1]["estimate"]["pressure_psi"]), 343.73, 1e-2);
    // In the order of firings 2 to 6. A throat equal to the core, or to the grain of an end
    // burner, is already too wide. The firing with both throat and burn time at zero is reported
    // for its throat.
    const char* const errors[] = {
        "The number of grains must be a whole number.",
        "The throat is as wide as the grain core, so the core, not the nozzle, would limit the flow.",
        "The throat is as wide as the grain, so it would not hold any pressure.",
        "Enter the nozzle throat diameter.",
        "Enter the burn time.",
    };
    for (std::size_t i = 0; i < std::size(errors); ++i) {
        // The offset of 2 skips the two firings that have estimates.
        EXPECT_TRUE(answers[i + 2]["estimate"].is_null());
        EXPECT_EQ(answers[i + 2]["error"], errors[i]);
    }
}

TEST_F(Ballistics, KnPressuresReportsAMissingDensityOnlyForOtherwiseGoodFirings) {
    const json::Value answers = result("kn_pressures", R"({"req": {"firings": [
        {"grains": [3, 1, 4.5, 2], "throat_dia_in": 0.5, "burn_time_s": 2},
        {"grains": [3, 1, 4.5, 2], "throat_dia_in": 1.5, "burn_time_s": 2}
      ], "density_lb_in3": 0, "cstar_ft_s": 0}})");
    // Density and c* are both zero, and density is the one named. The second firing's throat is
    // wider than its core, and that is reported ahead of the density.
    EXPECT_EQ(answers[0]["error"], "The recipe has no density, which Kn needs.");
    EXPECT_EQ(answers[1]["error"],
              "The throat is as wide as the grain core, so the core, not the nozzle, would limit the flow.");
    EXPECT_EQ(result("kn_pressures", R"({"req": {"firings": [], "density_lb_in3": 0.06, "cstar_ft_s": 4800}})"),
              json::Value::array());
}

// ---- burn_mass_flux

TEST_F(Ballistics, BurnMassFluxIsThePeakOverThePortOrNull) {
    const json::Value fluxes = result("burn_mass_flux", R"({"req": {"firings": [
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2}, "rate_in_s": 0.5},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2, "end_burner": true}, "rate_in_s": 0.5},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 2}, "rate_in_s": 0},
        {"grains": {"od_in": 3, "core_in": 1, "length_in": 4.5, "count": 1.5}, "rate_in_s": 0.5}
      ], "density_lb_in3": 0.06}})");
    // Ignition gives the peak even though the burning area grows later, because the port grows
    // faster: at a 1.833 in core the area is 19.083π over a port of 0.84π, a ratio of about 23
    // against 68 at the start.
    ASSERT_EQ(fluxes.size(), 4u);
    // At ignition: 17π in² burning over a port of π/4 in².
    EXPECT_NEAR(number(fluxes[0]), 17 * 4 * 0.5 * 0.06, 1e-12);
    // An end burner has no port for the gas to flow through, so there is no flux even though a
    // core_in was given.
    EXPECT_TRUE(fluxes[1].is_null());
    EXPECT_TRUE(fluxes[2].is_null());
    EXPECT_TRUE(fluxes[3].is_null());
    EXPECT_EQ(result("burn_mass_flux", R"({"req": {"firings": [{"grains": [3, 1, 4.5, 2], "rate_in_s": 0.5}],
                                                   "density_lb_in3": 0}})"),
              parsed("[null]"));
}

// ---- fit_burn_points

TEST_F(Ballistics, FitBurnPointsReadsThePagesPoints) {
    const json::Value fit = result("fit_burn_points", R"({"pRefPa": 1000000, "points": [
        {"p_pa": 2000000, "r_m_s": 0.006597539553864471, "test": " A1 "},
        {"p_pa": 4000000, "r_m_s": 0.008705505632961241},
        [8000000, 0.011486983549970351, "a1"]]})");
    // The points lie on 5 mm/s × (p / pRefPa)^0.4: at 2 MPa that is 5 × 2^0.4 = 6.5975 mm/s, the
    // first rate sent.
    EXPECT_NEAR(number(fit["a_mm_s"]), 5.0, 1e-9);
    EXPECT_NEAR(number(fit["n"]), 0.4, 1e-9);
    // Names are trimmed but keep their case, so " A1 " and "a1" stay two tests; the point without
    // a name adds none.
    EXPECT_EQ(fit["tests"], parsed(R"(["A1", "a1"])"));
    EXPECT_EQ(fit["shortfalls"], json::Value::array());
    // One zero rate refuses the whole set, unlike fit_burn_rate, which leaves such a firing out.
    EXPECT_EQ(error("fit_burn_points", R"({"pRefPa": 1e6, "points": [[2e6, 0.006], [4e6, 0], [8e6, 0.011]]})"),
              "Every point needs a pressure and a rate above zero.");
    // A point may omit "test", but a null there is refused.
    EXPECT_EQ(error("fit_burn_points", R"({"pRefPa": 1e6, "points": [{"p_pa": 2e6, "r_m_s": 0.006, "test": null}]})"),
              "invalid args `points` for command `fit_burn_points`: invalid type: unit value, expected a string");
    // The missing reference pressure is reported even though the empty list of points could not be
    // fitted either.
    EXPECT_EQ(error("fit_burn_points", R"({"points": []})"),
              "invalid args `pRefPa` for command `fit_burn_points`: missing field `pRefPa`");
}

}  // namespace
