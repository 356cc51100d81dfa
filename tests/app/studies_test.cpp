/*
 * Checks the study commands (sweep, two-ingredient map and best-share search) at three levels.
 * Plain tests call the recipe, point and range functions with hand-worked numbers. Tests on the
 * Studies class send JSON requests through the command table to a real solve and compare answers
 * or refusal texts. The search and the parallel map are driven with lambdas in place of the
 * solver, so that scores, failures and refused threads can be chosen exactly. The last tests join
 * these levels, running whole solves on worker threads and comparing the written answers of one
 * worker and eight.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"
#include "app/studies/map.hpp"
#include "app/studies/optimize.hpp"
#include "app/studies/points.hpp"
#include "app/studies/sweep.hpp"
#include "app/studies/workers.hpp"
#include "session.hpp"

namespace {

using namespace ombrel_lib;
using tavix_core::ingredient::Ingredient;

// Built-in ids of the composite recipe: ammonium perchlorate, R45 HTPB, aluminium.
constexpr std::uint64_t AMMONIUM_PERCHLORATE = 108;
constexpr std::uint64_t R45_HTPB = 788;
constexpr std::uint64_t ALUMINUM = 34;
// A custom ingredient whose selenium no product species holds, so no recipe with it solves.
constexpr std::uint64_t SELENIUM = 1000000;

// Items are written as raw JSON pairs of ingredient id and grams, the form in which the commands
// take them.
json::Value items(const char* text) {
    return json::Value::parse(text);
}

// The default lines weigh 68 + 20 + 12 = 100 g, so grams read directly as percentages. The exit
// pressure of 14.7 psi matters to the refusal tests: a pressure range has to start above it.
json::Value base(json::Value lines = items(R"([[108, 68], [788, 20], [34, 12]])")) {
    return {{"items", std::move(lines)}, {"chamber_psi", 1000}, {"exit_psi", 14.7}, {"database", "cea"}};
}

// GoogleTest builds a new object of this class for each test, so a change one test makes to the
// state cannot reach another.
class Studies : public testing::Test {
protected:
    // Puts the selenium ingredient into the custom store before each test. The refusal cases that
    // need a recipe which resolves but does not solve depend on this entry and its id.
    void SetUp() override {
        state.change_custom([](CustomFile& file) {
            file.next_id = 1;
            file.items = {{SELENIUM, "Selenium dust", "Se1", 0.0, 4.8, "Fuel"}};
        });
    }

    // Runs one command the way a client would, with the request wrapped under the name "req"; that
    // name reappears in the texts for badly formed arguments. The last argument ignores whatever
    // the command reports while running.
    Outcome call(std::string_view name, json::Value req) {
        return ombrel_cmd::run_once(table, state, name, {{"req", std::move(req)}},
                                    [](std::string_view, const json::Value&) {});
    }
    // The answer, failing the test when the command failed.
    json::Value answer(std::string_view name, json::Value req) {
        const Outcome outcome = call(name, std::move(req));
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and the test goes on. The empty array returned then lets a caller's loop run zero
        // times; a caller that indexes the answer should check its size or type first.
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.result() : json::Value::array();
    }

    const CommandTable table = command_table();
    AppState state;
};

// Only the name is filled in, because the share functions are tested on names, grams and ids and
// never reach a solve.
ResolvedLine line(const char* name, double grams, std::uint64_t id) {
    Ingredient ingredient;
    ingredient.name = name;
    return {ingredient, grams, id};
}

// Strips a recipe to names and grams so that it can be compared, in order, with a literal list.
// The grams are compared as exact doubles, with no tolerance.
std::vector<std::pair<std::string, double>> named(const std::vector<std::pair<Ingredient, double>>& recipe) {
    std::vector<std::pair<std::string, double>> lines;
    for (const auto& [ingredient, grams] : recipe) lines.emplace_back(ingredient.name, grams);
    return lines;
}

using Named = std::vector<std::pair<std::string, double>>;

TEST(StudyPoints, AMixPointSetsTheTargetShareAndKeepsTheOthersInProportion) {
    // The lines weigh 100 g and A is the target, so B and C share what A leaves in the ratio 20 to
    // 10. At 0 the target's line is gone from the recipe, and at 100 the other lines are, so no
    // line of zero weight remains.
    const std::vector<ResolvedLine> lines = {line("A", 70, 1), line("B", 20, 2), line("C", 10, 3)};
    const struct {
        double percent;
        Named recipe;
    } cases[] = {
        // rest 30: (100 - 80) x (20 / 30) and (100 - 80) x (10 / 30)
        {80, {{"A", 80}, {"B", 13.333333333333332}, {"C", 6.666666666666666}}},
        {0, {{"B", 100.0 * (20.0 / 30.0)}, {"C", 100.0 * (10.0 / 30.0)}}},
        {100, {{"A", 100}}},
    };
    for (const auto& c : cases) {
        // The comparison is exact, so the expected numbers depend on the order of the arithmetic:
        // the fraction of the rest is taken first and then multiplied. Changing with_percent to
        // multiply before dividing could alter a last digit and fail here.
        EXPECT_EQ(named(with_percent(lines, 1, c.percent)), c.recipe) << c.percent << " %";
    }
}

TEST(StudyPoints, AMapCellSetsBothSharesAndLeavesTheRestToTheOthers) {
    const std::vector<ResolvedLine> lines = {line("A", 70, 1), line("B", 20, 2), line("C", 6, 3), line("D", 4, 4)};
    // others 10, rest 15
    const auto cell = with_two_percents(lines, 1, 60, 2, 25);
    // With A at 60 and B at 25 the rest is 100 - 85 = 15, shared by C and D in their old ratio 6
    // to 4: 15 x 6 / 10 = 9 and 15 x 4 / 10 = 6.
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(named(*cell), (Named{{"A", 60}, {"B", 25}, {"C", 9}, {"D", 6}}));

    // These cases pin the smallest rest that still counts. A rest of 0 or 5e-10 gives no recipe
    // and 2e-9 gives one, so rounding noise near zero is not taken for a real share.
    EXPECT_FALSE(with_two_percents(lines, 1, 60, 2, 40).has_value()) << "rest 0";
    EXPECT_FALSE(with_two_percents(lines, 1, 60, 2, 40 - 5e-10).has_value()) << "rest 5e-10";
    // The two shares add up to 110, which leaves a rest of -10.
    EXPECT_FALSE(with_two_percents(lines, 1, 70, 2, 40).has_value()) << "a negative rest";
    EXPECT_TRUE(with_two_percents(lines, 1, 60, 2, 40 - 2e-9).has_value()) << "rest 2e-9";
    // Two lines of A and one of B: nothing else carries weight.
    EXPECT_FALSE(
        with_two_percents(std::vector{line("A", 5, 1), line("A", 5, 1), line("B", 5, 2)}, 1, 30, 2, 30).has_value());
}

TEST(StudyPoints, FiguresComeFromTheSolveWithGasYieldSpecificForceAndDensityImpulse) {
    // Each figure gets a distinct value, so that a point which mixed up the shifting and frozen
    // results, or took the wrong field, would show it.
    tavix_core::performance::SolveResult result;
    result.total_mass_g = 100;
    result.chamber.gas_moles = 3.5;
    result.chamber.t_k = 3000;
    result.shifting.isp_s = 250;
    result.density_g_cc = 1.7;
    result.frozen.isp_s = 240;
    // The engine's own density impulse is not the one a point reports.
    result.shifting.density_isp = 999;
    const SweepPoint point = point_from(result, 42);
    EXPECT_TRUE(point.ok);
    EXPECT_EQ(point.x, 42);
    // Gas yield is moles per gram of propellant: 3.5 mol / 100 g = 0.035.
    EXPECT_DOUBLE_EQ(point.gas_yield, 0.035);
    // The tolerance is narrow enough to tell gas constants apart. With the longer value
    // 8.31446261815324 the product would be about 1.6e-8 higher, more than the 5e-9 allowed.
    EXPECT_NEAR(point.impetus, 873.01857489, 5e-9);  // 8.314462618 J/(mol K) x 0.035 mol/g x 3000 K
    // Shifting impulse times density: 250 x 1.7 = 425, not the 999 set above.
    EXPECT_DOUBLE_EQ(point.density_isp, 425);
    EXPECT_EQ(point.isp_frozen, 240);
}

// A recipe with an ingredient of unknown density has no density, and so no density impulse: a figure
// made of the density the solve could not know would be plainly wrong.
TEST(StudyPoints, ADensityTheSolveDoesNotKnowIsNoFigure) {
    const struct {
        bool known;
        double density;
        double density_isp;
    } cases[] = {{true, 1.7, 425}, {false, std::nan(""), std::nan("")}};
    for (const auto& one : cases) {
        tavix_core::performance::SolveResult result;
        result.total_mass_g = 100;
        result.shifting.isp_s = 250;
        // The density is 1.7 in both cases and only the flag differs, which shows that the flag
        // decides and not the number stored beside it.
        result.density_g_cc = 1.7;
        result.density_known = one.known;
        const SweepPoint point = point_from(result, 42);
        // NaN never equals itself, so the unknown case is checked with isnan and the NaN entries
        // of the table are not compared.
        if (one.known) {
            EXPECT_DOUBLE_EQ(point.density_g_cc, one.density);
            EXPECT_DOUBLE_EQ(point.density_isp, one.density_isp);
        } else {
            EXPECT_TRUE(std::isnan(point.density_g_cc));
            EXPECT_TRUE(std::isnan(point.density_isp));
            EXPECT_TRUE(to_json(point)["density_isp"].is_null());
        }
    }
}

TEST(StudyPoints, APointIsWrittenWithItsKeysInOrderAndNonFiniteFiguresAsNull) {
    SweepPoint point = failed_point(12.5);
    // Comparing the whole dumped text pins the order of the keys and the way zeros are written,
    // which a comparison by key would not. A failed point keeps its x and has 0.0 for its other
    // figures.
    EXPECT_EQ(json::dump(to_json(point)),
              R"({"x":12.5,"ok":false,"isp_shifting":0.0,"isp_frozen":0.0,"cstar_shifting":0.0,"cstar_frozen":0.0,)"
              R"("chamber_t_k":0.0,"density_g_cc":0.0,"density_isp":0.0,"gamma":0.0,"mol_weight":0.0,)"
              R"("opt_expansion":0.0,"oxygen_balance":0.0,"gas_yield":0.0,"impetus":0.0})");
    point.ok = true;
    // JSON has no NaN or infinity, so these figures must turn into null for the answer to stay
    // valid. Both kinds are tried, since a check for NaN alone would let infinity through.
    point.opt_expansion = std::numeric_limits<double>::quiet_NaN();
    point.gamma = std::numeric_limits<double>::infinity();
    const json::Value written = to_json(point);
    EXPECT_TRUE(written["opt_expansion"].is_null());
    EXPECT_TRUE(written["gamma"].is_null());
}

TEST(StudyPoints, RangesAreCheckedInOrder) {
    // The order of the bounds is judged first, for either kind of study, and a range that ends at
    // infinity or starts at NaN gets the same text as a reversed one. Then a pressure range must
    // start above 14.7, so 14.7 itself is refused and 14.8 passes, while other kinds must stay
    // within 0 to 100, both ends included.
    const double infinity = std::numeric_limits<double>::infinity();
    const std::string reversed = "The range start must be below the range end.";
    const std::string exit = "The pressure range must start above the exit pressure.";
    const std::string percent = "Percentages must be between 0 and 100.";
    const struct {
        const char* kind;
        double from, to;
        std::optional<std::string> refusal;
    } cases[] = {
        {"pressure", 300, 200, reversed},
        {"pressure", 14.7, 500, exit},
        {"pressure", 14.8, 500, std::nullopt},
        {"pressure", 14.8, infinity, reversed},
        {"ingredient", 0, 100, std::nullopt},
        {"ingredient", -0.5, 50, percent},
        {"ingredient", 50, 100.5, percent},
        {"ingredient", 50, 50, reversed},
        {"ingredient", 50, infinity, reversed},
        {"ingredient", std::nan(""), 50, reversed},
        // Only "pressure" itself is a pressure study.
        {"Pressure", 200, 2000, percent},
        {"nozzle", 1, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto checked = check_range(c.kind, c.from, c.to, 14.7);
        // Turns the result into an optional text, so that accepted and refused ranges fit in one
        // table and nullopt stands for accepted.
        const std::optional<std::string> refusal = checked ? std::nullopt : std::optional(checked.error().message);
        EXPECT_EQ(refusal, c.refusal) << c.kind << " " << c.from << ".." << c.to;
    }
}

TEST_F(Studies, RefusalsComeInTheirOrderWithTheirOwnWords) {
    // The three builders below differ only in their fields. Each takes the items by value and
    // moves them into the request, so the shared recipes can be reused from case to case.
    const auto sweep_req = [](json::Value items_json, const char* kind, json::Value target, double from, double to) {
        return json::Value{{"base", base(std::move(items_json))},
                           {"kind", kind},
                           {"target", std::move(target)},
                           {"from", from},
                           {"to", to},
                           {"steps", 3}};
    };
    const auto map_req = [](json::Value items_json, std::uint64_t a, double a_from, double a_to, std::uint64_t b,
                            double b_from, double b_to) {
        return json::Value{{"base", base(std::move(items_json))},
                           {"a", a},
                           {"a_from", a_from},
                           {"a_to", a_to},
                           {"b", b},
                           {"b_from", b_from},
                           {"b_to", b_to},
                           {"steps", 3}};
    };
    // The objective is left out, which the command allows, so these cases test only the recipe,
    // the target and the range.
    const auto optimize_req = [](json::Value items_json, std::uint64_t target, double from, double to) {
        return json::Value{{"base", base(std::move(items_json))}, {"target", target}, {"from", from}, {"to", to}};
    };
    const json::Value composite = items(R"([[108, 68], [788, 20], [34, 12]])");
    // A line of zero grams counts as no ingredient, so this recipe is treated as empty although it
    // has an entry.
    const json::Value empty = items("[[108, 0]]");
    // The ranges used with this recipe stop well short of 100, so selenium keeps a share at every
    // point and each solve fails. At 100 % of the target the selenium would drop out.
    const json::Value unsolvable = items(R"([[1000000, 10], [108, 80], [34, 10]])");
    // Many requests have two faults, and the expected text shows which check comes first. A map
    // from 50 to 50 for a, with b from -5, is answered about a. The recipe with two lines of 108
    // and one of 34 has three lines, yet none of them can take the rest, so every cell fails and
    // the answer is that no point could be solved.
    const struct {
        const char* what;
        const char* command;
        json::Value req;
        std::string error;
    } cases[] = {
        {"an empty recipe before a reversed range", "sweep", sweep_req(empty, "ingredient", 108, 80, 60),
         "Add at least one ingredient with a weight above zero."},
        {"a reversed range before a missing target", "sweep", sweep_req(composite, "ingredient", nullptr, 80, 60),
         "The range start must be below the range end."},
        {"a pressure range from the exit pressure", "sweep", sweep_req(composite, "pressure", nullptr, 14.7, 2000),
         "The pressure range must start above the exit pressure."},
        {"a mix range past 100", "sweep", sweep_req(composite, "ingredient", 108, 60, 101),
         "Percentages must be between 0 and 100."},
        {"a mix sweep without a target", "sweep", sweep_req(composite, "ingredient", nullptr, 60, 80),
         "Pick an ingredient to vary."},
        {"any kind but pressure is a mix study", "sweep", sweep_req(composite, "nozzle", nullptr, 1, 30),
         "Pick an ingredient to vary."},
        {"a target weighed 0", "sweep", sweep_req(items("[[108, 70], [34, 0]]"), "ingredient", 34, 60, 80),
         "Pick an ingredient that is in the recipe."},
        {"a one-line recipe", "sweep", sweep_req(items("[[108, 70]]"), "ingredient", 108, 60, 80),
         "A mix study needs at least two ingredients."},
        {"no point solved", "sweep", sweep_req(unsolvable, "ingredient", 108, 60, 80),
         "No point in this range could be solved."},
        {"an empty recipe before the same ingredient twice", "sweep_map", map_req(empty, 108, 60, 70, 108, 10, 20),
         "Add at least one ingredient with a weight above zero."},
        {"the same ingredient twice before the ranges", "sweep_map", map_req(composite, 108, 70, 60, 108, 10, 20),
         "Pick two different ingredients."},
        {"an ingredient weighed 0", "sweep_map",
         map_req(items("[[108, 70], [788, 20], [34, 0], [1, 5]]"), 108, 60, 70, 34, 10, 20),
         "Pick ingredients that are in the recipe."},
        {"a two-line map", "sweep_map", map_req(items("[[108, 70], [34, 20]]"), 108, 10, 20, 34, 10, 20),
         "A two-ingredient map needs at least three ingredients, so the others can make up the rest."},
        {"the range of a first", "sweep_map", map_req(composite, 108, 50, 50, 34, -5, 10),
         "The range start must be below the range end."},
        {"then the range of b", "sweep_map", map_req(composite, 108, 50, 60, 34, -5, 10),
         "Percentages must be between 0 and 100."},
        {"two lines of a, one of b, nothing else", "sweep_map",
         map_req(items("[[108, 30], [108, 30], [34, 20]]"), 108, 30, 40, 34, 10, 20),
         "No point in these ranges could be solved."},
        {"no cell solved", "sweep_map", map_req(unsolvable, 108, 60, 70, 34, 10, 20),
         "No point in these ranges could be solved."},
        {"optimize: an empty recipe before a reversed range", "optimize", optimize_req(empty, 108, 80, 60),
         "Add at least one ingredient with a weight above zero."},
        {"optimize: a range below 0", "optimize", optimize_req(composite, 108, -1, 60),
         "Percentages must be between 0 and 100."},
        {"optimize: a target not in the recipe", "optimize", optimize_req(composite, 5, 60, 80),
         "Pick an ingredient that is in the recipe."},
        {"optimize: a one-line recipe", "optimize", optimize_req(items("[[108, 70]]"), 108, 60, 80),
         "A mix study needs at least two ingredients."},
        {"optimize: no share solved", "optimize", optimize_req(unsolvable, 108, 60, 80),
         "No point in this range could be solved."},
    };
    for (const auto& c : cases) {
        const Outcome outcome = call(c.command, c.req);
        // Stops before the error text is read, since an outcome that succeeded has none to
        // compare.
        ASSERT_FALSE(outcome.ok()) << c.what;
        EXPECT_EQ(outcome.error(), c.error) << c.what;
    }
}

TEST_F(Studies, RequestsReadFromObjectsAndArraysAlike) {
    // A request is either an object or an array of the same fields by position: base, kind,
    // target, from, to, steps. The array writes one bound as 60.0 and the other as 70 to show that
    // both number forms are taken for a bound.
    const json::Value object = {{"base", base()}, {"kind", "ingredient"}, {"target", 108}, {"from", 60}, {"to", 70},
                                {"steps", 2}};
    const json::Value array = {base(), "ingredient", 108, 60.0, 70, 2};
    EXPECT_EQ(answer("sweep", object), answer("sweep", array));

    const std::string refused = "invalid args `req` for command `sweep`: ";
    // Copies the valid request and replaces one field, so that each refusal has a single cause and
    // the shared object stays unchanged.
    const auto with = [&](const char* key, json::Value value) {
        json::Value req = object;
        req[key] = std::move(value);
        return req;
    };
    json::Value without_steps = object;
    without_steps.erase("steps");
    // An id must be a whole-number token, so 108.0 is refused although its value is whole. A short
    // array is refused because steps has no default. A null objective is refused too, even though
    // leaving the field out is allowed: null is not the same as absent.
    const struct {
        const char* command;
        json::Value req;
        std::string error;
    } cases[] = {
        {"sweep", with("target", 108.0), refused + "invalid type: floating point `108.0`, expected u64"},
        {"sweep", with("steps", -1), refused + "invalid value: integer `-1`, expected u64"},
        {"sweep", without_steps, refused + "missing field `steps`"},
        {"sweep", json::Value{base(), "ingredient", 108, 60, 70},
         refused + "invalid length 5, expected struct SweepRequest with 6 elements"},
        {"sweep", "ingredient", refused + "invalid type: string \"ingredient\", expected struct SweepRequest"},
        {"sweep_map", json::Value{base(), 108, 60, 70, 34, 10, 20},
         "invalid args `req` for command `sweep_map`: invalid length 7, expected struct MapRequest with 8 elements"},
        {"optimize", json::Value{{"base", base()}, {"target", 108}, {"from", 60}, {"to", 70}, {"objective", nullptr}},
         "invalid args `req` for command `optimize`: invalid type: unit value, expected a string"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = call(c.command, c.req);
        ASSERT_FALSE(outcome.ok()) << json::dump(c.req);
        EXPECT_EQ(outcome.error(), c.error);
    }
    // The objective may be left out, in an array as in an object.
    EXPECT_TRUE(call("optimize", json::Value{base(), 108, 60, 70}).ok());
}

// Pulls out the x values in answer order, so a test can check spacing and order with one
// comparison.
std::vector<double> xs(const json::Value& points) {
    std::vector<double> values;
    for (const auto& point : points) values.push_back(point["x"].get<double>());
    return values;
}

TEST_F(Studies, ASweepSolvesTwoTo201EvenlySpacedPoints) {
    // The target is sent with pressure sweeps as well; the x values of such a sweep are still
    // pressures.
    const auto sweep_of = [](const char* kind, double from, double to, std::uint64_t steps) {
        return json::Value{{"base", base()}, {"kind", kind}, {"target", AMMONIUM_PERCHLORATE},
                           {"from", from},   {"to", to},     {"steps", steps}};
    };
    // Fewer than two steps are raised to two, the least that covers both ends of the range, so 0,
    // 1 and 2 all answer with 60 and 90.
    for (const std::uint64_t steps : {0u, 1u, 2u}) {
        EXPECT_EQ(xs(answer("sweep", sweep_of("ingredient", 60, 90, steps))), (std::vector<double>{60, 90}))
            << steps << " steps";
    }
    // A request for 1000 steps is cut to 201 points rather than refused.
    EXPECT_EQ(answer("sweep", sweep_of("ingredient", 60, 90, 1000)).size(), 201u);

    std::vector<double> whole(31);
    // 31 points over 60 to 90 leave 30 gaps of exactly 1 %, so the shares can be compared as exact
    // doubles.
    for (std::size_t i = 0; i < 31; ++i) whole[i] = 60.0 + static_cast<double>(i);
    const json::Value mix = answer("sweep", sweep_of("ingredient", 60, 90, 31));
    EXPECT_EQ(xs(mix), whole);
    for (const auto& point : mix) EXPECT_TRUE(point["ok"].get<bool>()) << point;

    const json::Value pressure = answer("sweep", sweep_of("pressure", 200, 2000, 3));
    // Three points have two gaps: (2000 - 200) / 2 = 900, which puts the middle one at 1100.
    EXPECT_EQ(xs(pressure), (std::vector<double>{200, 1100, 2000}));
    // The chamber temperature of this recipe rises with the chamber pressure (less dissociation).
    EXPECT_LT(pressure[0]["chamber_t_k"].get<double>(), pressure[2]["chamber_t_k"].get<double>());
}

TEST_F(Studies, AMixSweepOverTwoIngredientsSolvesEachAloneAtItsEnds) {
    const json::Value points = answer("sweep", {{"base", base(items("[[108, 80], [788, 20]]"))},
                                                {"kind", "ingredient"},
                                                {"target", AMMONIUM_PERCHLORATE},
                                                {"from", 0},
                                                {"to", 100},
                                                {"steps", 5}});
    // The checks below index the first and last points, so a short answer has to end the test
    // here.
    ASSERT_EQ(points.size(), 5u);
    // Solves a single ingredient with the ordinary solve command, as an independent reference. A
    // solve that fails gives 0.0, the same impulse a failed point carries, so the two stay
    // comparable.
    const auto alone = [&](const char* line) {
        const Outcome solved = ombrel_cmd::run_once(table, state, "solve_formulation", {{"req", base(items(line))}},
                                                    [](std::string_view, const json::Value&) {});
        return solved.ok() ? solved.result()["shifting"]["isp_s"] : json::Value(0.0);
    };
    // At 0 % the target leaves the recipe and the second ingredient is solved alone; at 100 % it
    // is the other way round.
    EXPECT_EQ(points[0]["isp_shifting"], alone("[[788, 100]]"));
    EXPECT_EQ(points[4]["isp_shifting"], alone("[[108, 100]]"));
    // Rules out a match of 0.0 with 0.0, which would pass the line above even if neither solve had
    // worked.
    EXPECT_NE(points[4]["isp_shifting"], 0.0);
}

TEST_F(Studies, AMapSolvesItsGridRowByRowAndLeavesCellsWithoutARestFailed) {
    // Only the upper bound of b and the step count vary; a always runs from 60 to 70, which gives
    // 60, 65 and 70 at three steps.
    const auto map_of = [](double b_to, std::uint64_t steps) {
        return json::Value{{"base", base()}, {"a", AMMONIUM_PERCHLORATE},
                           {"a_from", 60},   {"a_to", 70},
                           {"b", ALUMINUM},  {"b_from", 10},
                           {"b_to", b_to},   {"steps", steps}};
    };
    const json::Value cells = answer("sweep_map", map_of(20, 3));
    std::vector<std::pair<double, double>> shares;
    for (const auto& cell : cells) {
        // Shares are collected in the order of the answer. The list expected below has a changing
        // fastest, so one row holds a single b with every a.
        shares.emplace_back(cell["a"].get<double>(), cell["b"].get<double>());
        EXPECT_TRUE(cell["point"]["ok"].get<bool>()) << cell;
        // A cell's point has only one x, and it carries the share of a; b is found only in the
        // cell itself.
        EXPECT_EQ(cell["point"]["x"], cell["a"]);
    }
    EXPECT_EQ(shares, (std::vector<std::pair<double, double>>{
                          {60, 10}, {65, 10}, {70, 10}, {60, 15}, {65, 15}, {70, 15}, {60, 20}, {65, 20}, {70, 20}}));

    // A map takes at least three steps per axis, one more than a sweep, so 0 and 2 both give 3 x 3
    // = 9 cells.
    for (const std::uint64_t steps : {0u, 2u}) EXPECT_EQ(answer("sweep_map", map_of(20, steps)).size(), 9u);

    // b 10, 25, 40: a + b above 100 - 1e-9 leaves no rest.
    for (const auto& cell : answer("sweep_map", map_of(40, 3))) {
        // With b at 40 even the lowest a gives 60 + 40 = 100 and no room, while the largest sum
        // below that row is 70 + 25 = 95. The row at 40 is therefore the one that must fail.
        const bool room = cell["a"].get<double>() + cell["b"].get<double>() <= 100 - 1e-9;
        EXPECT_EQ(cell["point"]["ok"].get<bool>(), room) << cell;
        if (!room) {
            EXPECT_EQ(cell["point"]["isp_shifting"], 0.0);
        }
    }
}

TEST_F(Studies, TheBestShareIsAtLeastAsGoodAsEveryPointOfASweepOverTheSameRange) {
    const json::Value best =
        answer("optimize",
               {{"base", base()}, {"target", AMMONIUM_PERCHLORATE}, {"from", 60}, {"to", 90}, {"objective", "isp"}});
    // The helper hands back an empty array when the command fails, so this check ends the test
    // before fields are read from it.
    ASSERT_TRUE(best.is_object());
    EXPECT_TRUE(best["ok"].get<bool>());
    const double x = best["x"].get<double>();
    // The best share has to lie strictly inside the range, which shows that this recipe has a real
    // peak here and that the comparison below is not won by an end point.
    EXPECT_TRUE(x > 60 && x < 90) << x;
    const json::Value points = answer("sweep", {{"base", base()},
                                                {"kind", "ingredient"},
                                                {"target", AMMONIUM_PERCHLORATE},
                                                {"from", 60},
                                                {"to", 90},
                                                {"steps", 31}});
    for (const auto& point : points) {
        // The sweep tries every whole percent from 60 to 90, and none may beat the search by more
        // than rounding noise of 1e-9.
        EXPECT_GE(best["isp_shifting"].get<double>(), point["isp_shifting"].get<double>() - 1e-9) << point;
    }
}

// ---- The best share over stand-in points ----

SweepPoint scored(double x, double isp, double density_isp) {
    // Sets just the two figures an objective can choose between and marks the point as solved. The
    // other fields keep their defaults.
    SweepPoint point;
    point.x = x;
    point.ok = true;
    point.isp_shifting = isp;
    point.density_isp = density_isp;
    return point;
}

TEST(BestShare, AFlatScoreKeepsTheRangeStartAfterSixtySevenPoints) {
    // Counts calls to the scoring function. For real shares each call is a full solve, so the
    // number of evaluations is a cost that a change to the search would alter.
    int evaluations = 0;
    const auto best = best_share(
        [&](double x) -> tavix_core::Result<SweepPoint> {
            ++evaluations;
            return scored(x, 250, 400);
        },
        20, 80, "isp");
    ASSERT_TRUE(best);
    // All scores are equal, so a later share must be strictly better to replace the first one.
    // Accepting equal scores would move the answer away from 20.
    EXPECT_EQ(best->x, 20);
    EXPECT_EQ(evaluations, 67);
}

TEST(BestShare, FindsAPeakBetweenScannedSharesAndTheObjectivePicksTheFigure) {
    // Isp peaks at 63.2 %, density impulse at 71.5 %.
    const auto point = [](double x) -> tavix_core::Result<SweepPoint> {
        // Both figures are parabolas with different peaks, so the share that comes back reveals
        // which figure was searched. Neither peak is a whole number, which makes the search refine
        // beyond a coarse scan.
        return scored(x, 260 - (x - 63.2) * (x - 63.2), 450 - (x - 71.5) * (x - 71.5));
    };
    // Only the exact text "density_isp" selects density impulse. An empty objective or one with a
    // capital letter falls back to specific impulse and is not refused.
    const struct {
        const char* objective;
        double peak;
    } cases[] = {{"isp", 63.2}, {"", 63.2}, {"Density_isp", 63.2}, {"density_isp", 71.5}};
    for (const auto& c : cases) {
        const auto best = best_share(point, 50, 80, c.objective);
        ASSERT_TRUE(best) << c.objective;
        EXPECT_NEAR(best->x, c.peak, 1e-4) << c.objective;
    }
    // A peak at the range's end is kept there.
    const auto edge = best_share(point, 40, 60, "isp");
    EXPECT_NEAR(edge.value().x, 60, 1e-4);
}

TEST(BestShare, FailedSharesArePassedOverAndAnErrorEndsTheSearch) {
    // Only shares above 70 solve; the best of them is the lowest.
    const auto best = best_share(
        [](double x) -> tavix_core::Result<SweepPoint> { return x > 70 ? scored(x, 300 - x, 0) : failed_point(x); }, 60,
        80, "isp");
    // The score 300 - x falls as x grows, so the best solved share is the one nearest above 70.
    // The bounds below let the search land up to 0.6 above that edge, but never on a failed share.
    ASSERT_TRUE(best);
    EXPECT_TRUE(best->ok);
    EXPECT_GT(best->x, 70);
    EXPECT_LT(best->x, 70.6);

    const auto none =
        best_share([](double x) -> tavix_core::Result<SweepPoint> { return failed_point(x); }, 60, 80, "isp");
    EXPECT_EQ(none.error().message, "No point in this range could be solved.");

    // An error differs from a failed point: a failed point means this share has no solution and
    // the search moves on, while an error means the request itself is wrong. One evaluation is
    // enough to stop, and the error text comes back unchanged.
    int evaluations = 0;
    const auto refused = best_share(
        [&](double) -> tavix_core::Result<SweepPoint> {
            ++evaluations;
            return tavix_core::fail("Pick an ingredient that is in the recipe.");
        },
        60, 80, "isp");
    EXPECT_EQ(refused.error().message, "Pick an ingredient that is in the recipe.");
    EXPECT_EQ(evaluations, 1);
}

// ---- Parallel workers ----

// Starts threads as the program does and counts them.
struct CountingStart {
    // Points to a counter owned by the test, so copies of this object add to the same count. The
    // counter must outlive the call that uses it.
    std::atomic<int>* started;
    std::optional<pthread_t> operator()(void* (*work)(void*), void* argument) const {
        auto thread = start_worker_thread(work, argument);
        // Counts only threads that really started; an empty optional means the start was refused.
        if (thread) ++*started;
        return thread;
    }
};

// Each item equals its own position, so a function that returns its item must give this same list
// back if the order is kept.
std::vector<std::size_t> indexes(std::size_t n) {
    std::vector<std::size_t> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = i;
    return items;
}

TEST(ParMap, AnswersInItemOrderOnAtMostOneWorkerPerItemAndProcessor) {
    for (const std::size_t n : {0u, 1u, 31u}) {
        for (const std::size_t processors : {1u, 4u, 8u, 31u}) {
            // A new counter for each pair of sizes, because the expected number of threads depends
            // on that pair alone.
            std::atomic<int> started{0};
            const auto results = par_map(
                indexes(n), [](std::size_t i) { return i; }, [](std::size_t) { return std::size_t{999}; }, processors,
                CountingStart{&started});
            // The failed answer is 999, which is outside the item values 0 to 30, so a single item
            // that went wrong would be visible here.
            EXPECT_EQ(results, indexes(n)) << n << " items, " << processors << " processors";
            // The thread count is the smaller of items and processors, with items taken as at
            // least 1: 31 items on 8 processors start 8 threads, 1 item on 8 starts 1, and an
            // empty list still starts 1.
            EXPECT_EQ(started.load(), static_cast<int>(std::min(std::max<std::size_t>(n, 1), processors)))
                << n << " items, " << processors << " processors";
        }
    }
}

TEST(ParMap, AnItemThatThrowsTakesTheFailedAnswerInItsPlace) {
    const auto results = par_map(
        indexes(31),
        [](std::size_t i) -> long {
            // Items 3, 10, 17 and 24 throw. An exception that left a thread function would end the
            // whole process, so it has to be caught on the worker and turned into the failed
            // answer for that item.
            if (i % 7 == 3) throw std::runtime_error("fault");
            return static_cast<long>(i);
        },
        [](std::size_t i) { return -static_cast<long>(i); }, 4);
    ASSERT_EQ(results.size(), 31u);
    // Failed items appear as negatives, such as -3 at position 3. Their neighbours keep their own
    // values, so a throw affects no other item.
    for (std::size_t i = 0; i < 31; ++i)
        EXPECT_EQ(results[i], i % 7 == 3 ? -static_cast<long>(i) : static_cast<long>(i));
}

TEST(ParMap, RefusedThreadsLeaveTheirItemsToTheOthersOrToTheCallingThread) {
    // Taken before the work starts, so that an item can tell whether it runs on the thread that
    // called par_map.
    const auto caller = std::this_thread::get_id();
    // Atomic because the work function may run on several threads, though in this case none is
    // allowed to start.
    std::atomic<bool> on_caller{false};
    // Stands for a system that gives out no threads at all.
    const auto refuse_all = [](void* (*)(void*), void*) { return std::optional<pthread_t>{}; };
    const auto results = par_map(
        indexes(31),
        [&](std::size_t i) {
            if (std::this_thread::get_id() == caller) on_caller = true;
            return i;
        },
        [](std::size_t) { return std::size_t{999}; }, 8, refuse_all);
    EXPECT_EQ(results, indexes(31));
    // With no worker started, the calling thread must do the items itself; without that they would
    // never be answered.
    EXPECT_TRUE(on_caller.load());

    std::atomic<int> attempts{0};
    const auto first_only = [&](void* (*work)(void*), void* argument) {
        // The first start succeeds and the later ones are refused, so one worker is left to finish
        // what eight were meant to share.
        return attempts++ == 0 ? start_worker_thread(work, argument) : std::optional<pthread_t>{};
    };
    EXPECT_EQ(
        par_map(
            indexes(31), [](std::size_t i) { return i; }, [](std::size_t) { return std::size_t{999}; }, 8, first_only),
        indexes(31));
    // All eight starts are attempted although seven are refused, so one refusal does not end the
    // attempts to start more workers.
    EXPECT_EQ(attempts.load(), 8);
}

TEST_F(Studies, AWholeSolveRunsOnAWorkerWithATwoMebibyteStack) {
    // Written by the worker and read after par_map has returned. With one item and one processor
    // there is a single worker, so no two threads write it.
    std::size_t stack_bytes = 0;
    const auto resolved = resolve_items(state, {{AMMONIUM_PERCHLORATE, 68}, {R45_HTPB, 20}, {ALUMINUM, 12}});
    // A reference into the resolved result, which must therefore stay alive until the workers are
    // done.
    const auto& lines = resolved.value();
    // The request's own item list is empty because the resolved lines are passed to point_at
    // separately.
    SolveRequest conditions{{}, 1000, 14.7, "cea", false};
    const auto points = par_map(
        std::vector<double>{70},
        [&](double x) {
            pthread_attr_t attributes;
            // Asks for the attributes of the running worker thread, so the figure is the stack it
            // really has. If the call fails, the size stays 0 and the check below fails too. The
            // attribute object is released only when the call filled it.
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &stack_bytes);
                pthread_attr_destroy(&attributes);
            }
            // Moving the target from 68 to 70 leaves 30 for the others, still in the ratio 20 to
            // 12: 18.75 and 11.25.
            return point_at(lines, conditions, "ingredient", x, AMMONIUM_PERCHLORATE).value();
        },
        failed_point, 1);
    // glibc may hand a worker a larger stack it kept from an earlier thread of this process; alone (as
    // CTest runs it) the worker has exactly the stack it asked for.
    EXPECT_GE(stack_bytes, WORKER_STACK_BYTES);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(points[0].ok);
    // A floor well above zero, to show that a real result came back from the worker's stack and
    // not only a point marked as solved.
    EXPECT_GT(points[0].isp_shifting, 240);
}

TEST_F(Studies, SweepsAndMapsAnswerTheSameBytesOnOneWorkerAndOnEight) {
    const SweepRequest sweep_request{{{{AMMONIUM_PERCHLORATE, 68}, {R45_HTPB, 20}, {ALUMINUM, 12}}, 1000, 14.7, "cea"},
                                     "ingredient",
                                     AMMONIUM_PERCHLORATE,
                                     55,
                                     90,
                                     15};
    // Writes every record to one JSON text, for sweep points and map cells alike, so that a
    // difference in order or in the digits written shows up.
    const auto text = [](const auto& answer) {
        json::Value list = json::Value::array();
        for (const auto& record : answer.value()) list.push_back(to_json(record));
        return json::dump(list);
    };
    // The last argument is the number of processors. Fifteen points from 55 to 90 lie 2.5 apart,
    // more items than eight workers, so workers have to take further items and could mix up the
    // order.
    EXPECT_EQ(text(sweep(state, sweep_request, 1)), text(sweep(state, sweep_request, 8)));

    // Five steps per axis give 25 cells. The largest shares are 76 + 20 = 96, so every cell leaves
    // a rest of at least 4 for the third ingredient.
    const MapRequest map_request{sweep_request.base, AMMONIUM_PERCHLORATE, 60, 76, ALUMINUM, 4, 20, 5};
    EXPECT_EQ(text(sweep_map(state, map_request, 1)), text(sweep_map(state, map_request, 8)));
}

}  // namespace
