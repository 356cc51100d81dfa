/*
 * Runs recipes through the check_hazards command and compares the flags or the error text that
 * come back. The fixture puts two custom ingredients straight into the state, one a chlorate and
 * one with a formula that does not read, so both built-in and custom ids can be resolved or
 * refused. One test pins the full answer and its order, the other goes through a table of
 * arguments and compares joined titles.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "session.hpp"

namespace {

using namespace ombrel_lib;

// Built-in ids in the recipes below: 34 aluminium, 108 ammonium perchlorate, 822 sodium chlorate, 841 sulfur.
class CheckHazards : public testing::Test {
protected:
    void SetUp() override {
        state.change_custom([](CustomFile& file) {
            // next_id counts up from 1000000, so 2 agrees with the two ids used below.
            file.next_id = 2;
            file.items = {{1000000, "Potassium chlorate", "K1 Cl1 O3", -398.0, 2.32, "Oxidizer"},
                          {1000001, "Broken", "Zz1", 0.0, 1.0, "Fuel"}};
        });
    }

    // The titles of the answer joined by " | ", or the error text.
    std::string titles(const json::Value& args) {
        const Outcome outcome =
            ombrel_cmd::run_once(table, state, "check_hazards", args, [](std::string_view, const json::Value&) {});
        // Errors and titles share one return type so a single table can hold both. An empty string
        // therefore means success without flags.
        if (!outcome.ok()) return outcome.error();
        std::string joined;
        for (const auto& hazard : outcome.result()) {
            if (!joined.empty()) joined += " | ";
            joined += hazard.at("title").get<std::string>();
        }
        return joined;
    }

    const CommandTable table = command_table();
    AppState state;
};

// The command takes a line either as an object with index and grams or as an [index, grams] pair;
// the tests use both forms.
json::Value items(const char* text) {
    return json::Value::parse(text);
}

// The recipe lists its lines in another order than the flags come in: three Danger, two Caution,
// then the Note raised by chamberTK.
TEST_F(CheckHazards, AnswersTheFlagsInSeverityOrderAsSeverityTitleDetail) {
    const Outcome outcome =
        ombrel_cmd::run_once(table, state, "check_hazards",
                             {{"items", items(R"([{"index": 1000000, "grams": 30}, {"index": 841, "grams": 10},
                             {"index": 108, "grams": 40}, {"index": 34, "grams": 20}])")},
                              {"chamberTK", 3600}},
                             [](std::string_view, const json::Value&) {});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const json::Value& flags = outcome.result();
    ASSERT_EQ(flags.size(), 6u);
    // Comparing the dumped text pins the key order as well. The detail shows the custom name as it
    // was entered.
    EXPECT_EQ(json::dump(flags[0]),
              R"({"severity":"Danger","title":"Chlorate with sulfur","detail":"Potassium chlorate with SULFUR can )"
              R"(ignite spontaneously and is extremely sensitive to friction and impact. Do not mix them."})");
    const char* const expected[][2] = {
        {"Danger", "Chlorate with sulfur"},       {"Danger", "Chlorate with an ammonium salt"},
        {"Danger", "Chlorate with metal powder"}, {"Caution", "Chlorate oxidizer"},
        {"Caution", "Perchlorate with sulfur"},   {"Note", "Unusually hot flame"}};
    for (std::size_t i = 0; i < flags.size(); ++i) {
        EXPECT_EQ(flags[i]["severity"], expected[i][0]) << i;
        EXPECT_EQ(flags[i]["title"], expected[i][1]) << i;
    }
}

// Weight is looked at before the id, so unknown ids on lines of 0, -1 or -0.0 cause no error.
// Among weighted lines the first bad one decides: 999999 before 1000007 gives the built-in
// message, the reverse order the custom one.
TEST_F(CheckHazards, LinesWithoutWeightAreSkippedAndTheFirstUnresolvableLineFailsTheCall) {
    const std::string refused = "invalid args `chamberTK` for command `check_hazards`: ";
    // The temperature limit includes its own value: 3599.9 raises nothing, 3600 raises the flame
    // note even with no items. Null counts as left out, but a number given as text is refused.
    const struct {
        const char* what;
        json::Value args;
        std::string answer;
    } cases[] = {
        {"unknown ids on lines of 0 or below",
         {{"items", items(R"([[822, 5], [999999, 0], [1000007, -1], [841, 5], [5000, -0.0]])")}},
         "Chlorate with sulfur | Chlorate oxidizer"},
        {"no line at all is no failure", {{"items", items("[]")}}, ""},
        {"an unknown built-in id with weight",
         {{"items", items(R"([[822, 5], [999999, 1], [1000007, 1]])")}},
         "Unknown ingredient #999999"},
        {"a deleted custom id first",
         {{"items", items(R"([[1000007, 1], [999999, 1]])")}},
         "A custom ingredient in this recipe no longer exists."},
        {"a custom formula that does not read",
         {{"items", items("[[1000001, 1]]")}},
         "The formula of your ingredient \"Broken\" does not read: Unknown element 'Zz'."},
        {"chamberTK left out", {{"items", items("[[34, 1]]")}}, ""},
        {"chamberTK null", {{"items", items("[[34, 1]]")}, {"chamberTK", nullptr}}, ""},
        {"chamberTK just below the limit", {{"items", items("[[34, 1]]")}, {"chamberTK", 3599.9}}, ""},
        {"chamberTK a whole number", {{"items", items("[]")}, {"chamberTK", 3600}}, "Unusually hot flame"},
        {"chamberTK as text",
         {{"items", items("[]")}, {"chamberTK", "3600"}},
         refused + "invalid type: string \"3600\", expected a number"},
        {"items missing",
         {{"chamberTK", 3000}},
         "invalid args `items` for command `check_hazards`: missing field `items`"},
        {"items not a list",
         {{"items", json::Value::object()}},
         "invalid args `items` for command `check_hazards`: invalid type: map, expected an array"},
    };
    for (const auto& [what, args, answer] : cases) EXPECT_EQ(titles(args), answer) << what;
}

}  // namespace
