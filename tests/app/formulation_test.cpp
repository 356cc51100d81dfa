/*
 * Runs the solve and preset commands through the command table, with JSON going in and a JSON
 * result or an error text coming out, and calls the functions beneath them directly: resolving
 * recipe lines, choosing the species set, solving, and wording errors and warnings. The fixture
 * holds the application state with three custom ingredients, and its helpers reduce an outcome to
 * one string, so success and refusal are compared in the same way. The built-in ingredients,
 * presets and product data are the real ones, so a change to their order or contents can fail
 * these tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/formulation/catalogue.hpp"
#include "app/formulation/solve.hpp"
#include "app/formulation/solve_request.hpp"
#include "app/platform/task_pool.hpp"
#include "session.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/ingredients.hpp"
#include "tavix_data/janinput.hpp"
#include "tavix_data/presets.hpp"

namespace {

using namespace ombrel_lib;
using tavix_core::ingredient::Ingredient;
using tavix_core::ingredient::IngredientCategory;
using tavix_core::performance::SolveResult;

// Built-in ids of the composite recipe every case below starts from.
constexpr std::uint64_t AMMONIUM_PERCHLORATE = 108;
constexpr std::uint64_t R45_HTPB = 788;
constexpr std::uint64_t ALUMINUM = 34;

// The literals repeat the three ids above and must change together with them. The weights add up
// to 100 g, so grams read as percent, and the solve test expects a total mass of 100.0.
json::Value composite_items() {
    return json::Value::parse(
        R"([{"index": 108, "grams": 68}, {"index": 788, "grams": 20}, {"index": 34, "grams": 12}])");
}

// Builds the request as an object with named fields and leaves out allow_ions, which is optional.
// The defaults are the reference case; tests vary one argument or replace one key and leave the
// rest alone.
json::Value composite(double chamber_psi = 1000, double exit_psi = 14.7, const char* database = "cea") {
    return {{"items", composite_items()}, {"chamber_psi", chamber_psi}, {"exit_psi", exit_psi}, {"database", database}};
}

// GoogleTest makes a new fixture object for each test, so a test starts with its own state and
// cannot see custom ingredients changed by another.
class FormulationCommands : public testing::Test {
protected:
    void SetUp() override {
        // Three custom ingredients with a purpose each: selenium reads as a formula but no
        // combustion product contains it, "oxidizer" in small letters is not a category name, and
        // Zz is no element. The formula is stored as text, so the broken one does no harm until a
        // recipe uses it with a weight above zero.
        state.change_custom([](CustomFile& file) {
            file.next_id = 3;
            file.items = {{1000000, "Selenium dust", "Se1", 0.0, 4.8, "Fuel"},
                          {1000001, "Odd oxidizer", "N2 O5", -98.0, 1.6, "oxidizer"},
                          {1000002, "Broken", "Zz1", 0.0, 1.0, "Fuel"}};
        });
    }

    // Runs one command to its end against the fixture's state. The callback drops whatever it is
    // handed, so the returned outcome is all that a test sees.
    Outcome call(std::string_view name, const json::Value& args) {
        return ombrel_cmd::run_once(table, state, name, args, [](std::string_view, const json::Value&) {});
    }
    // The result's JSON text, or the error text.
    std::string solve(const json::Value& req) {
        // A result is a JSON object and so starts with a brace, while the error texts expected
        // here do not. Several tests use that first character to tell a solve from a refusal.
        const Outcome outcome = call("solve_formulation", {{"req", req}});
        return outcome.ok() ? json::dump(outcome.result()) : outcome.error();
    }

    const CommandTable table = command_table();
    AppState state;
};

TEST_F(FormulationCommands, SolveAnswersTheResultRecordAtTheRequestedPressures) {
    const Outcome outcome = call("solve_formulation", {{"req", composite()}});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const json::Value& result = outcome.result();
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    // Comparing vectors checks the order of the keys as well as their names, so adding, renaming
    // or moving a field of the record fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"total_mass_g", "density_g_cc", "density_known", "gram_atoms",
                                              "system_enthalpy_cal", "chamber", "exhaust", "frozen", "shifting",
                                              "frozen_at_throat", "nozzle", "species_considered", "warnings",
                                              "appearance", "balance", "transport"}));
    // The nozzle table has 100 rows: the first is at expansion ratio 1 and the last at 100. The
    // size is asserted first, because the next lines index up to 99.
    ASSERT_EQ(result["nozzle"].size(), 100u);
    EXPECT_EQ(result["nozzle"][0]["expansion_ratio"], 1.0);
    EXPECT_EQ(result["nozzle"][99]["expansion_ratio"], 100.0);
    // 1000 and 14.7 psi at 14.70069 psi per atm.
    EXPECT_EQ(result["chamber"]["p_atm"].get<double>(), 68.02401792024729);
    // Both pressures are compared exactly, with no tolerance, which pins the conversion factor:
    // 14.7 / 14.70069 is just under 1 atm. With 14.696 psi per atm the chamber would come out near
    // 68.046 instead of 68.024.
    EXPECT_EQ(result["exhaust"]["p_atm"].get<double>(), 0.999953063427635);
    EXPECT_EQ(result["total_mass_g"], 100.0);
}

// The cases fix which message wins when several apply. A request that cannot be read fails first,
// then a recipe without weight, ahead of the pressures. Lines without weight are dropped before
// ids are looked up, so 999999 at minus zero grams is not called unknown. The remaining lines are
// resolved in recipe order, so the deleted custom id is reported and not the unknown 5000 behind
// it.
TEST_F(FormulationCommands, SolveRefusalsComeInCheckOrderWithTheirOwnWords) {
    // Takes the request by value and returns the changed copy, so calls can be nested to replace
    // two keys, as the legacy cases do.
    const auto with = [](json::Value req, const char* key, json::Value value) {
        req[key] = std::move(value);
        return req;
    };
    // Parsing from text keeps the way a number is written: 3.0 arrives as floating point and is
    // refused as an index, though its value is whole.
    const auto items = [](const char* text) { return json::Value::parse(text); };
    // Prefix of the refusals that come from reading the request; the other cases were read and
    // then failed a check on their contents.
    const std::string refused = "invalid args `req` for command `solve_formulation`: ";
    const struct {
        const char* what;
        json::Value req;
        std::string error;
    } cases[] = {
        {"exit equal to chamber", composite(1000, 1000), "Exit pressure must be below chamber pressure."},
        {"exit 0", composite(1000, 0), "Pressures must be positive numbers."},
        {"chamber minus zero", composite(-0.0, 14.7), "Pressures must be positive numbers."},
        {"exit above chamber", composite(14.7, 1000), "Exit pressure must be below chamber pressure."},
        {"every weight 0, an unknown id among them",
         with(composite(), "items", items(R"([{"index": 108, "grams": 0}, {"index": 999999, "grams": -0.0}])")),
         "Add at least one ingredient with a weight above zero."},
        {"no line at all, and chamber 0: the recipe is judged first", with(composite(0, 14.7), "items", items("[]")),
         "Add at least one ingredient with a weight above zero."},
        {"unknown built-in id", with(composite(), "items", items(R"([{"index": 999999, "grams": 1}])")),
         "Unknown ingredient #999999"},
        {"a deleted custom id before an unknown built-in id",
         with(composite(), "items", items(R"([{"index": 1000007, "grams": 1}, {"index": 5000, "grams": 1}])")),
         "A custom ingredient in this recipe no longer exists."},
        {"a custom formula that does not read",
         with(composite(), "items", items(R"([{"index": 1000002, "grams": 1}])")),
         "The formula of your ingredient \"Broken\" does not read: Unknown element 'Zz'."},
        {"an element no product contains",
         with(composite(), "items", items(R"([{"index": 1000000, "grams": 1}, {"index": 108, "grams": 9}])")),
         "no combustion-product species contains element SE"},
        {"an element no product of either set contains, on the legacy set",
         with(with(composite(), "items", items(R"([{"index": 1000000, "grams": 1}, {"index": 108, "grams": 9}])")),
              "database", "legacy"),
         "no combustion-product species contains element SE"},
        {"an element only the CEA set has products of, on the legacy set",
         with(with(composite(), "items", items(R"([{"index": 1030, "grams": 2}, {"index": 108, "grams": 98}])")),
              "database", "legacy"),
         "no combustion-product species contains element BI. The legacy set has no products of BI; choose the "
         "NASA CEA set."},
        {"allow_ions as text", with(composite(), "allow_ions", "yes"),
         refused + "invalid type: string \"yes\", expected a boolean"},
        {"allow_ions null", with(composite(), "allow_ions", nullptr),
         refused + "invalid type: unit value, expected a boolean"},
        {"database missing", json::Value{{"items", composite_items()}, {"chamber_psi", 1000}, {"exit_psi", 14.7}},
         refused + "missing field `database`"},
        {"index written as 3.0", with(composite(), "items", items(R"([{"index": 3.0, "grams": 1}])")),
         refused + "invalid type: floating point `3.0`, expected u64"},
        {"negative index", with(composite(), "items", items(R"([[-1, 1]])")),
         refused + "invalid value: integer `-1`, expected u64"},
        {"a line of one element", with(composite(), "items", items("[[108]]")),
         refused + "invalid length 1, expected struct ItemReq with 2 elements"},
        {"a request of three elements", json::Value::array({composite_items(), 1000, 14.7}),
         refused + "invalid length 3, expected struct SolveRequest with 5 elements"},
        {"a request of six elements", json::Value::array({composite_items(), 1000, 14.7, "cea", false, 1}),
         refused + "invalid length 6, expected fewer elements in array"},
        {"a request that is text", "cea", refused + "invalid type: string \"cea\", expected struct SolveRequest"},
    };
    // A missing allow_ions is accepted, as in composite(), but null is not. In the list form three
    // elements are too few and six too many, while four and five are accepted in the test of
    // requests that solve alike.
    for (const auto& [what, req, error] : cases) EXPECT_EQ(solve(req), error) << what;
    EXPECT_EQ(call("solve_formulation", json::Value::object()).error(), refused + "missing field `req`");
}

// Feeds made-up engine codes straight into the wording functions, without solving, so each text is
// checked with figures chosen to show its rounding. The texts are compared whole, down to the
// punctuation.
TEST(SolveWording, EngineCodesReadAsTheUsersTexts) {
    using tavix_core::equilibrium::SolveError;
    using tavix_core::performance::Warning;
    using tavix_core::performance::WarningCode;
    // Sets the public fields by hand for the kinds that carry a temperature. The text shows it
    // without decimals, 298.15 K as 298 K, and the tiny gas fraction passed with NoGas does not
    // appear in it.
    const auto error = [](SolveError::Kind kind, double t_k, double value = 0.0) {
        SolveError out;
        out.kind = kind;
        out.t_k = t_k;
        out.value = value;
        return out;
    };
    const std::pair<SolveError, std::string> errors[] = {
        {SolveError::missing_element("CL"), "no combustion-product species contains element CL"},
        {SolveError::no_basis(), "cannot find an independent basis"},
        {error(SolveError::Kind::NoGas, 298.15, 1e-12),
         "This mixture does not burn to a gas: at 298 K less than 0.1 % of its products by mass is gas, and a nozzle "
         "needs gas to drive it."},
        {error(SolveError::Kind::ColderThanData, 75.0),
         "This mixture does not burn: even at 75 K its products would hold more energy than its ingredients. Check "
         "the heats of formation."},
        {error(SolveError::Kind::HotterThanData, 6000.0),
         "This mixture would burn hotter than 6000 K, beyond the product data. Check the heats of formation."},
    };
    for (const auto& [code, text] : errors) EXPECT_EQ(solve_error_text(code), text);

    // The figures after the code are positional, and their meaning depends on the code. For
    // separation, 0.2 atm times 14.70069 is 2.94, shown as 2.9 psi, and 0.29835 atm gives 4.386,
    // shown as 4.4 psi. Exponent and thrust coefficient get three decimals, so 2.4196 becomes
    // 2.420, and 158.6 K becomes 159 K. One species takes the singular and the plain limit; two
    // take the plural and "up to".
    const std::pair<Warning, std::string> warnings[] = {
        {{WarningCode::ChamberUnsettled}, "Chamber temperature did not converge; results are unreliable."},
        {{WarningCode::FrozenUnsettled}, "Frozen expansion did not converge."},
        {{WarningCode::ThroatFrozenUnsettled}, "Expansion frozen at the throat did not converge."},
        {{WarningCode::ShiftingUnsettled}, "Shifting expansion did not converge."},
        // The exit and separation pressures, atm, shown in psi with one decimal.
        {{WarningCode::SeaLevelSeparation, 0.2, 0.29835},
         "Fired at sea level, this nozzle's flow would separate from the wall: the exit pressure, 2.9 psi, is below "
         "the 4.4 psi at which the Schmucker criterion puts separation. That is fine for a motor that only fires at "
         "altitude."},
        {{WarningCode::DensityUnknown}, "One or more ingredients have no density; density values are not meaningful."},
        {{WarningCode::Bismuth},
         "Bismuth product data comes from older compilations and is extrapolated at chamber temperature; treat "
         "these results as less certain than usual."},
        {{WarningCode::ExponentAtMostOne, 0.8944},
         "The shifting expansion's isentropic exponent comes out at 0.894, at or below 1, which no ideal gas gives "
         "(condensed products evaporating as the pressure falls do): treat the nozzle figures as less certain than "
         "usual."},
        {{WarningCode::ThrustBeyondIdeal, 2.4196, 1.7620},
         "The shifting thrust coefficient, 2.420, is above the 1.762 an ideal nozzle gives at this expansion's "
         "exponent and pressure ratio: treat the nozzle figures as less certain than usual."},
        {{WarningCode::BelowDataRange, 158.6, 300.0, tavix_core::performance::Station::FrozenExit, "C(gr)"},
         "At the nozzle exit of frozen flow, 159 K, C(gr) lies more than 50 K below the lowest temperature of its "
         "data (300 K): its properties there are extrapolated; treat the figures as less certain than usual."},
        {{WarningCode::BelowDataRange, 140.0, 200.0, tavix_core::performance::Station::Exit, "H2O(cr), KCL(cr)"},
         "At the nozzle exit, 140 K, H2O(cr), KCL(cr) lie more than 50 K below the lowest temperature of their "
         "data (up to 200 K): their properties there are extrapolated; treat the figures as less certain than "
         "usual."},
    };
    for (const auto& [code, text] : warnings) EXPECT_EQ(warning_text(code), text);
}

// The engine's refusal reaches the user as its own text, and its warnings as theirs.
TEST(SolveWording, RunSolveWordsTheEnginesAnswers) {
    // Makes an ingredient of a single atom of the given element, named by its symbol. The nitrate
    // and sorbitol below start from it and then replace the formula.
    const auto ingredient = [](const char* symbol, double density) {
        Ingredient out;
        out.name = symbol;
        out.formula = {{*tavix_core::elements::lookup(symbol), 1.0}};
        out.density_g_cc = density;
        return out;
    };
    // Zinc and sulfur give next to no gas, so run_solve must return an error here, not a result
    // with a warning attached.
    const auto refused =
        run_solve({{ingredient("ZN", 7.14), 50.0}, {ingredient("S", 2.07), 50.0}}, "cea", false, 1000.32, 14.70);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "This mixture does not burn to a gas: at 298 K less than 0.1 % of its products by mass is gas, and a "
              "nozzle needs gas to drive it.");

    Ingredient nitrate = ingredient("K", 2.109);
    nitrate.formula = {{*tavix_core::elements::lookup("K"), 1.0},
                       {*tavix_core::elements::lookup("N"), 1.0},
                       {*tavix_core::elements::lookup("O"), 3.0}};
    // Calories per gram, not per mole: for potassium nitrate at about 101.1 g per mole, -1167 is
    // about -118 kcal per mole.
    nitrate.dhf_cal_g = -1167.0;
    Ingredient sorbitol = ingredient("C", 0.0);  // no density
    sorbitol.formula = {{*tavix_core::elements::lookup("C"), 6.0},
                        {*tavix_core::elements::lookup("H"), 14.0},
                        {*tavix_core::elements::lookup("O"), 6.0}};
    sorbitol.dhf_cal_g = -1776.0;
    // The exit pressure of 2 psi lies far below the 14.7 psi of air at sea level and brings the
    // separation warning; sorbitol's zero density brings the other.
    const auto answered = run_solve({{nitrate, 65.0}, {sorbitol, 35.0}}, "cea", false, 1000.0, 2.0);
    ASSERT_TRUE(answered) << answered.error().message;
    const auto& warnings = answered->warnings;
    // Exactly these two, in this order. An extra warning fails the test too, and the size check
    // keeps the indexing below within bounds.
    ASSERT_EQ(warnings.size(), 2u);
    // Only the start is compared, since the pressures later in the text depend on the solved flow.
    EXPECT_THAT(warnings[0], testing::StartsWith("Fired at sea level, this nozzle's flow would separate"));
    EXPECT_EQ(warnings[1], "One or more ingredients have no density; density values are not meaningful.");
}

// Results are compared as whole JSON texts, so "alike" means equal in every figure and not merely
// close.
TEST_F(FormulationCommands, RequestsThatReadAlikeSolveAlike) {
    const std::string reference = solve(composite());
    // Without this check the test could pass on failures alone, if all requests were refused with
    // the same words.
    ASSERT_EQ(reference.front(), '{') << reference;
    // The list forms give the fields by position, and their lines likewise as id and grams. Whole
    // numbers and decimals count the same, and a fifth element of false equals leaving allow_ions
    // out.
    const json::Value alike[] = {
        json::Value::array({json::Value::parse("[[108, 68], [788, 20.0], [34, 12]]"), 1000, 14.7, "cea"}),
        json::Value::array({composite_items(), 1000.0, 14.7, "cea", false}),
        // Unknown keys are passed over, and so are lines without a weight above 0, whatever their ids.
        json::Value::parse(R"({"items": [{"index": 108, "grams": 68, "note": 1}, {"index": 424242, "grams": 0},
            {"index": 788, "grams": 20}, {"index": 1000009, "grams": -5}, {"index": 34, "grams": 12}],
            "chamber_psi": 1000, "exit_psi": 14.7, "database": "cea", "colour": "red"})"),
        // Every text but "legacy" is the CEA set.
        composite(1000, 14.7, "Legacy"),
        composite(1000, 14.7, ""),
    };
    for (const auto& req : alike) EXPECT_EQ(solve(req), reference) << json::dump(req);

    // The counterpart to the cases above: the database text does change the answer when it is
    // "legacy". The brace check matters here as well, because an error text would also differ from
    // the reference.
    const std::string legacy = solve(composite(1000, 14.7, "legacy"));
    ASSERT_EQ(legacy.front(), '{') << legacy;
    EXPECT_NE(legacy, reference);
}

TEST_F(FormulationCommands, EightSolvesAtOnceOnThePoolAnswerTheSameBytes) {
    constexpr int SOLVES = 8;
    // One worker for each solve, so that all eight can be under way together and shared state
    // would show up as differing answers.
    TaskPool pool(SOLVES);
    // The last argument runs the work it is given at once, on the calling thread, where an
    // application could hand it to its event loop. No loop runs in this test.
    Dispatcher dispatcher(table, pool, state, [](std::function<void()> work) { work(); });
    std::mutex mutex;
    std::vector<std::string> answers;
    // The queue of dialog answers is empty and events are dropped, since a solve asks the user
    // nothing.
    const auto host = std::make_shared<ombrel_cmd::QueuedHost>(std::deque<std::optional<std::filesystem::path>>{},
                                                               [](std::string_view, const json::Value&) {});
    for (int solve = 0; solve < SOLVES; ++solve) {
        // A custom ingredient as well, so the look-ups under the store's lock overlap too.
        json::Value req = composite();
        // The request is a local of the loop body, so the added line goes into a fresh recipe each
        // round and the eight requests stay equal.
        req["items"].push_back({{"index", 1000001}, {"grams", 0.5}});
        dispatcher.call({"solve_formulation", {{"req", req}}, host, [&](const Outcome& outcome) {
                             // The callbacks may run on different threads at once, and push_back
                             // on a shared vector is not safe without the lock.
                             const std::lock_guard lock(mutex);
                             answers.push_back(outcome.ok() ? json::dump(outcome.result()) : outcome.error());
                         }});
    }
    // The callbacks hold references to answers and mutex, so they must all have finished before
    // answers is read without the lock and before these locals go out of scope.
    pool.wait_idle();
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(SOLVES));
    // As above, eight equal error texts must not count as a pass.
    ASSERT_EQ(answers[0].front(), '{') << answers[0];
    for (const auto& answer : answers) EXPECT_EQ(answer, answers[0]);
}

TEST_F(FormulationCommands, ResolvedLinesAreCopiesInRecipeOrderWithTheirIds) {
    // A weight counts if it is above zero and finite: 1e-300 stays, while NaN and infinity go. The
    // unknown id 999999 carries NaN, so its line is dropped before the look-up and causes no
    // error. Aluminum is listed twice and must stay two lines, not be merged into one.
    const std::vector<ItemReq> items = {{ALUMINUM, 1e-300},
                                        {1000001, 2.0},
                                        {999999, std::numeric_limits<double>::quiet_NaN()},
                                        {ALUMINUM, 3.0},
                                        {R45_HTPB, std::numeric_limits<double>::infinity()}};
    auto resolved = resolve_items(state, items);
    ASSERT_TRUE(resolved) << resolved.error().message;
    const auto& lines = *resolved;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].id, ALUMINUM);
    EXPECT_EQ(lines[0].grams, 1e-300);
    EXPECT_EQ(lines[1].id, 1000001u);
    EXPECT_EQ(lines[2].id, ALUMINUM);
    EXPECT_EQ(lines[2].grams, 3.0);

    // A built-in id is used directly as the index into the list, which is why inserting an entry
    // before the end would shift the ids after it.
    const Ingredient& builtin = tavix_data::builtin_ingredients()[ALUMINUM];
    EXPECT_EQ(lines[0].ingredient.name, builtin.name);
    EXPECT_EQ(lines[0].ingredient.formula, builtin.formula);
    EXPECT_EQ(lines[0].ingredient.qor_id, builtin.qor_id);
    EXPECT_EQ(lines[0].ingredient.cp_solid, builtin.cp_solid);
    // A category text that is not exactly a category name counts as Other.
    EXPECT_EQ(lines[1].ingredient.name, "Odd oxidizer");
    EXPECT_EQ(lines[1].ingredient.category, IngredientCategory::Other);
    EXPECT_EQ(lines[1].ingredient.source, "User defined");

    // Ids up to 999,999 are positions in the built-in list (1,049 of them, the last ALUMINUM DARK PYRO
    // FLAKE); from 1,000,000 they are custom.
    EXPECT_EQ(resolve(state, 1048).value().name, "ALUMINUM DARK PYRO FLAKE");
    // 1048 is the last valid position in a list of 1,049, so 1049 is the first id past the end.
    // 999999 and 1000000 then test both sides of the border between built-in and custom.
    EXPECT_EQ(resolve(state, 1049).error().message, "Unknown ingredient #1049");
    EXPECT_EQ(resolve(state, 999999).error().message, "Unknown ingredient #999999");
    EXPECT_EQ(resolve(state, 1000000).value().name, "Selenium dust");
    EXPECT_EQ(resolve(state, AMMONIUM_PERCHLORATE).value().name, "AMMONIUM PERCHLORATE (AP)");
}

TEST(Solve, TheDatabaseTextLegacyAloneChoosesTheLegacySet) {
    // Comparing addresses shows that the shared table itself is returned, not a copy of it.
    EXPECT_EQ(&species_for("legacy"), &tavix_data::legacy_species());
    // A capital letter, a trailing space and an empty text each fall through to the CEA set; the
    // match is exact and nothing is refused.
    for (const char* other : {"cea", "Legacy", "legacy ", ""})
        EXPECT_EQ(&species_for(other), &tavix_data::cea_species());
}

TEST(Solve, AResultIsUsableOnlyWithAChamberTemperatureAndAShiftingIspAndCStar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each refused case spoils one figure and leaves the others good, so it shows which figure
    // made the result unusable. The NaN in the frozen row is the exception that must not matter.
    const struct {
        const char* what;
        double chamber_t_k, shifting_isp_s, shifting_cstar_ft_s, frozen_isp_s;
        bool usable;
    } cases[] = {
        {"every figure", 3000, 250, 5000, 240, true},
        {"frozen row missing", 3000, 250, 5000, nan, true},
        {"shifting Isp 0", 3000, 0, 5000, 240, false},
        {"shifting Isp negative", 3000, -1, 5000, 240, false},
        {"shifting Isp infinite", 3000, inf, 5000, 240, false},
        {"chamber temperature NaN", nan, 250, 5000, 240, false},
        {"c* infinite", 3000, 250, inf, 240, false},
    };
    for (const auto& item : cases) {
        // A new result each round, so the fields not set below keep their defaults and nothing
        // carries over from the previous case.
        SolveResult result;
        result.chamber.t_k = item.chamber_t_k;
        result.shifting.isp_s = item.shifting_isp_s;
        result.shifting.cstar_ft_s = item.shifting_cstar_ft_s;
        result.frozen.isp_s = item.frozen_isp_s;
        EXPECT_EQ(usable(result), item.usable) << item.what;
    }
}

TEST(Catalogue, PresetItemsTakeTheFirstIngredientOfTheirExactName) {
    const auto ingredient = [](const char* name) {
        Ingredient made;
        made.name = name;
        return made;
    };
    // SORBITOL stands at positions 0 and 2, so the index 0 expected below proves that the first
    // match is taken.
    const std::vector<Ingredient> ingredients = {ingredient("SORBITOL"), ingredient("POTASSIUM NITRATE"),
                                                 ingredient("SORBITOL")};
    using tavix_data::presets::Preset;
    const auto preset = [](const char* name, std::vector<tavix_data::presets::PresetItem> items) {
        return Preset{name, "Sugar", "d", "s", 1000.0, std::move(items), std::nullopt};
    };
    Preset with_recipe = preset("With recipe", {{"POTASSIUM NITRATE", 65}, {"SORBITOL", 35}});
    // The recipe must pass through unchanged, with its keys in this order, which is not
    // alphabetical, and with the null kept.
    with_recipe.recipe = json::Value::parse(R"({"format": "ombrel-recipe", "b": [1, 2.5], "a": null})");
    // One item without an exact match drops the whole preset, so "Letter case" disappears although
    // its nitrate is found, and "Trailing space" with it. The empty preset has no item that could
    // fail and stays in the list with an empty array.
    const std::vector<Preset> presets = {
        with_recipe,
        preset("Letter case", {{"POTASSIUM NITRATE", 65}, {"Sorbitol", 35}}),
        preset("Trailing space", {{"SORBITOL ", 35}}),
        preset("Empty", {}),
    };
    EXPECT_EQ(json::dump(preset_list(presets, ingredients)),
              R"([{"name":"With recipe","family":"Sugar","description":"d","source":"s","chamber_psi":1000.0,)"
              R"("items":[{"index":1,"name":"POTASSIUM NITRATE","percent":65.0},)"
              R"({"index":0,"name":"SORBITOL","percent":35.0}],)"
              R"("recipe":{"format":"ombrel-recipe","b":[1,2.5],"a":null}},)"
              R"({"name":"Empty","family":"Sugar","description":"d","source":"s","chamber_psi":1000.0,"items":[]}])");
}

TEST_F(FormulationCommands, ListPropellantsWritesRecipeOnlyForPresetsThatHaveOne) {
    const Outcome outcome = call("list_propellants", json::Value::object());
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const json::Value& list = outcome.result();
    // Equal sizes mean that no built-in preset was dropped, so all their item names exist among
    // the built-in ingredients. It also lets the loop pair the two lists by position.
    ASSERT_EQ(list.size(), tavix_data::builtin_presets().size());
    std::size_t with_recipe = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& preset = tavix_data::builtin_presets()[index];
        EXPECT_EQ(list[index].contains("recipe"), preset.recipe.has_value()) << preset.name;
        with_recipe += preset.recipe.has_value();
    }
    // Both kinds must occur among the presets; otherwise the loop would have tested one side of
    // the rule alone.
    EXPECT_GT(with_recipe, 0u);
    EXPECT_LT(with_recipe, list.size());
    // This preset holds the same recipe as composite_items(). The raw strings need the delimiter j
    // because a name ending in a bracket, such as (AP), is followed by a quote, which would end a
    // plain raw string early.
    EXPECT_EQ(json::dump(list[7]["items"]), R"j([{"index":108,"name":"AMMONIUM PERCHLORATE (AP)","percent":68.0},)j"
                                            R"j({"index":788,"name":"R45 HTPB (UTC)","percent":20.0},)j"
                                            R"j({"index":34,"name":"ALUMINUM (PURE CRYSTALINE)","percent":12.0}])j");
}

// The first built-in ingredient of an exact name.
const Ingredient& builtin(std::string_view name) {
    const auto& list = tavix_data::builtin_ingredients();
    const auto found = std::ranges::find(list, name, &Ingredient::name);
    // Throws because the ASSERT macros of GoogleTest work only in functions returning void.
    // GoogleTest reports an exception that leaves the test body as a failure, with this text.
    if (found == list.end()) throw std::runtime_error("no built-in ingredient " + std::string(name));
    return *found;
}

// LOX/RP-1 at its shifting optimum, 1000 to 14.7 psi, gives about 300 s (Sutton, Rocket Propulsion
// Elements, theoretical performance of liquid bipropellants). The preset's "RP-1" (CH2) carries
// thermo.inp's heat per gram, so it solves within 0.5 % of "RP-1 (RPL)", which is thermo.inp's RP-1.
TEST(Catalogue, LoxRp1PresetSolvesLikeThermoInpRp1) {
    const auto& presets = tavix_data::builtin_presets();
    const auto preset = std::ranges::find(presets, "LOX / RP-1 (O/F 2.56)", &tavix_data::presets::Preset::name);
    // Must stop the test here, since the lambda below dereferences the iterator.
    ASSERT_NE(preset, presets.end());
    // Solves the preset's recipe with its fuel looked up under another name. Oxidizer, percentages
    // and pressures stay as they are, so any difference in specific impulse comes from the fuel's
    // data.
    const auto shifting_isp = [&](std::string_view fuel) {
        std::vector<std::pair<Ingredient, double>> items;
        for (const auto& item : preset->items)
            items.emplace_back(builtin(item.ingredient == "RP-1" ? fuel : item.ingredient), item.percent);
        const auto result = run_solve(std::move(items), "cea", false, preset->chamber_psi, 14.7);
        if (!result) throw std::runtime_error(result.error().message);
        return result->shifting.isp_s;
    };
    const double preset_isp = shifting_isp("RP-1");
    const double thermo_inp_isp = shifting_isp("RP-1 (RPL)");
    // At about 300 s the 0.5 % allows 1.5 s between the two fuels. The next line ties the level
    // itself to the published figure within 3 s, since two equally wrong results would still agree
    // with each other.
    EXPECT_NEAR(preset_isp, thermo_inp_isp, 0.005 * thermo_inp_isp);
    EXPECT_NEAR(thermo_inp_isp, 300.0, 3.0);
}

}  // namespace
