/*
 * Checks how the erosive burning commands find their shared JSON files, judge whether a method can
 * be used with the data at hand, and explain a quantity to the user. The registry tests pass a
 * temporary folder in place of the Documents folder and watch that reading leaves no trace on
 * disk. The readiness test follows a request from text through the reader and the evaluation to
 * the JSON answer, comparing whole strings so that key order and left-out keys count too. The help
 * test goes through the command table.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <variant>

#include "app/commands/commands.hpp"
#include "app/erosive/readiness.hpp"
#include "app/erosive/registry.hpp"
#include "app/formulation/app_state.hpp"
#include "app/platform/folders.hpp"
#include "session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;
using tavix_eb::fields::FieldRegistryState;

// With neither of its inputs given, `documents_from` finds no folder, and the registry passes this
// on as an error instead of trying another place.
TEST(ErosiveFields, WithoutADocumentsFolderTheCommandSaysSo) {
    const auto state = erosive::field_registry(folders::documents_from(nullptr, nullptr));
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message, "Could not find the Documents folder.");
}

TEST(ErosiveFields, ReadsTheSharedFileUnderVelmoraAndCreatesNothing) {
    // The process id keeps test runs going on at the same time apart, and the removal below clears
    // what an earlier run with the same id may have left.
    const fs::path documents = fs::temp_directory_path() / ("erosive-fields-" + std::to_string(::getpid()));
    fs::remove_all(documents);
    fs::create_directories(documents);
    // A missing file is not an error: the answer succeeds and is marked as a draft.
    const auto draft = erosive::field_registry(documents);
    ASSERT_TRUE(draft);
    EXPECT_TRUE(draft->draft);
    EXPECT_FALSE(fs::exists(documents / "Velmora"));

    fs::create_directories(documents / "Velmora");
    // The stream is a temporary, so it is flushed and closed at the end of this statement; the
    // read that follows sees the complete file.
    std::ofstream(documents / "Velmora" / "eb-fields.json") << R"({"generator": "Brakel", "fields": []})";
    const auto shared = erosive::field_registry(documents);
    ASSERT_TRUE(shared);
    const FieldRegistryState& state = *shared;
    EXPECT_FALSE(state.draft);
    EXPECT_EQ(state.path, (documents / "Velmora" / "eb-fields.json").string());
    ASSERT_TRUE(state.registry);
    EXPECT_EQ(state.registry->generator, "Brakel");
    EXPECT_TRUE(state.registry->fields.empty());
    fs::remove_all(documents);
}

// The method registry is read on the task pool, from the same shared folder as the field registry.
TEST(ErosiveRegistry, RunsOnTheTaskPoolAndNeedsADocumentsFolder) {
    const CommandTable table = command_table();
    const Command* command = table.find("erosive_registry");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->mode, Mode::Async);

    const auto none = erosive::method_registry(folders::documents_from(nullptr, nullptr));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "Could not find the Documents folder.");

    // This folder is never created, so the call meets a missing parent as well as a missing file.
    // It still succeeds, with `found` false and the path where the file is expected.
    const fs::path documents = fs::temp_directory_path() / ("erosive-methods-" + std::to_string(::getpid()));
    const auto missing = erosive::method_registry(documents);
    ASSERT_TRUE(missing);
    const auto& state = *missing;
    EXPECT_FALSE(state.found);
    EXPECT_EQ(state.path, (documents / "Velmora" / "eb-methods.json").string());
    EXPECT_FALSE(fs::exists(documents));
}

// The readiness request in both its forms, and the rows and answer as the page receives them.
TEST(ErosiveReadiness, ReadsTheRequestInEitherFormAndWritesRowsAsThePageReadsThem) {
    const CommandTable table = command_table();
    // Stops the test on a missing command, since the next line follows the pointer.
    ASSERT_NE(table.find("erosive_readiness"), nullptr);
    EXPECT_EQ(table.find("erosive_readiness")->mode, Mode::Sync);

    struct Case {
        std::string_view request;
        std::string_view error;  // empty when it reads
    };
    // In array form the places are method, fields, document and `from_document`. The last may be
    // left out, so three elements read although the message speaks of four; two are too few and
    // five too many. In object form unknown keys are ignored, and `from_document` may be missing
    // but not null. Keys that are present are converted before missing ones are looked for:
    // `{"document":{"class":3}}` complains about the class and not about the absent method.
    const Case cases[] = {
        {R"({"method":{},"fields":{"fields":[]},"document":{},"other":1})", ""},
        {R"([{"code":"M"},{"fields":[]},{}])", ""},
        {R"([{},{"fields":[]},{},true])", ""},
        {R"([{},{"fields":[]}])", "invalid length 2, expected struct ReadinessRequest with 4 elements"},
        {R"([])", "invalid length 0, expected struct ReadinessRequest with 4 elements"},
        {R"([{},{"fields":[]},{},false,1])", "invalid length 5, expected fewer elements in array"},
        {R"({"method":{},"fields":{"fields":[]}})", "missing field `document`"},
        {R"({})", "missing field `method`"},
        {R"({"document":{"class":3}})", "invalid type: integer `3`, expected a string"},
        {R"({"method":{},"fields":{"fields":[]},"document":{},"from_document":null})",
         "invalid type: unit value, expected a boolean"},
        {R"({"method":{},"fields":{},"document":{}})", "missing field `fields`"},
        {R"("req")", R"(invalid type: string "req", expected struct ReadinessRequest)"},
    };
    for (const auto& [text, error] : cases) {
        const json::Document parsed = json::parse_document(text).value();
        const auto read = read_readiness_request(parsed.root());
        if (error.empty()) {
            // The text after the check is evaluated only when it fails, so `error()` is not asked
            // of a result that read correctly.
            EXPECT_TRUE(read.has_value()) << text << ": " << read.error().message;
        } else {
            ASSERT_TRUE(!read) << text;
            EXPECT_EQ(read.error().message, error) << text;
        }
    }

    // With a null third argument the row has no description to draw on, so its label falls back to
    // the key, and symbol and unit stay blank.
    tavix_eb::readiness::Row input =
        tavix_eb::readiness::base_row("T_flame", tavix_eb::fields::Role::Propellant, nullptr);
    input.reasons = {"absent"};
    // Absent parts are written in two ways: provenance and estimator appear as null, while value,
    // allowed and choice are left out altogether.
    EXPECT_EQ(json::dump(to_json(input)),
              R"({"key":"T_flame","role":"propellant","state":"missing","provenance":null,"reasons":["absent"],)"
              R"("blocked_by":[],"label":"T_flame","symbol":"","unit":"","kind":"input","help_id":"","owner":"",)"
              R"("detail":"","estimator":null})");
    tavix_eb::readiness::Row constant = input;
    constant.role = "constant";
    constant.kind = "constant";
    constant.state = "info";
    constant.provenance = "fitted";
    // Given out of order on purpose: the reasons come out sorted, as "a" and then "b".
    constant.reasons = {"b", "a"};
    constant.value = 3;
    constant.estimator = "e";
    constant.choice = "";
    constant.allowed = {"x"};
    EXPECT_EQ(json::dump(to_json(constant)),
              R"({"key":"T_flame","role":"constant","state":"info","provenance":"fitted","reasons":["a","b"],)"
              R"("blocked_by":[],"label":"T_flame","symbol":"","unit":"","value":3.0,"kind":"constant","help_id":"",)"
              R"("owner":"","detail":"","estimator":"e","allowed":["x"],"choice":""})");
    // JSON has no notation for infinity, so such a value is written as null.
    constant.value = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_json(constant)["value"], json::Value(nullptr));

    // The method requires only `rho_p`, and the document supplies it as an estimate. The row
    // therefore becomes a caveat, nothing is missing, and the status is a prediction with
    // estimates. The method is limited to one propellant class and the document names none, which
    // brings the class note into the answer.
    const json::Document request =
        json::parse_document(
            R"({"method":{"code":"M","name":"Model","requires":[{"key":"rho_p"}],"validity":{"propellant_classes":["kn_sugar"]}},)"
            R"("fields":{"fields":[{"key":"rho_p","role":"base","label":"Density","unit_si":"kg/m3",)"
            R"("owner":{"app":"Ombrel","screen":"","field":"Density"},"estimators":["guess"]}]},)"
            R"("document":{"values":{"rho_p":{"value":1800,"provenance":"estimated"}}},"from_document":true})")
            .value();
    const auto read = read_readiness_request(request.root());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(json::dump(to_json(erosive_readiness(read.value()))),
              R"({"method":"M","name":"Model","status":"can_predict_with_estimates",)"
              R"("status_label":"Can predict, with estimates","mark":"◑","missing_count":0,"rows":[)"
              R"({"key":"rho_p","role":"base","state":"caveat","provenance":"estimated","reasons":["estimated"],)"
              R"("blocked_by":[],"label":"Density","symbol":"","unit":"kg/m3","value":1800.0,"kind":"input",)"
              R"("help_id":"","owner":"Ombrel › Density","detail":"","estimator":"guess"}],"provisional":false,)"
              R"("characterized_requires":"validation","class_note":"This method was developed on kn_sugar, and )"
              R"(Ombrel cannot tell which class this propellant is.","source":"document","run_conditions":"absent"})");
}

// The help pop-over's command: the page of a key, narrowed to the chosen model.
TEST(ErosiveFieldHelp, TheCommandAnswersThePageNarrowedToTheModel) {
    const CommandTable table = command_table();
    AppState state;
    const auto call = [&](std::string_view key, std::string_view method) {
        // Runs the command through the table with an event sink that discards everything. A failed
        // outcome is reported and then replaced by null.
        const Outcome outcome =
            ombrel_cmd::run_once(table, state, "erosive_field_help", json::Value{{"key", key}, {"method", method}},
                                 [](std::string_view, const json::Value&) {});
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.result() : json::Value();
    };
    const auto why = [&](std::string_view key, std::string_view method) {
        const json::Value help = call(key, method);
        for (const auto& section : help["sections"]) {
            if (section["title"] == "Why this model needs it") return section["body"].get<std::string>();
        }
        // A recognisable text instead of an empty one, so a missing section shows plainly in a
        // failed comparison.
        return std::string("no such section");
    };
    const std::string lenoir = why("T_flame", "M-LR");
    EXPECT_NE(lenoir.find("Lenoir"), std::string::npos) << lenoir;
    // Model codes are matched without regard to case.
    EXPECT_EQ(why("T_flame", "m-lr"), lenoir);
    const std::string fallback = why("T_flame", "default");
    EXPECT_NE(fallback, lenoir);
    // A code with no text of its own for this key gets the default text instead of an error.
    for (const std::string_view method : {"M-MP", "DEFAULT", ""}) EXPECT_EQ(why("T_flame", method), fallback) << method;

    const json::Value density = call("rho_p", "");
    EXPECT_EQ(density["title"], "Propellant density");
    EXPECT_EQ(density["sections"].size(), 6u);
    // The heading that marks the default text must not reach the reader.
    EXPECT_EQ(why("rho_p", "").find("### default"), std::string::npos);
    // Unlike model codes, keys have to match exactly, including case. An unknown key still gets a
    // successful answer: a page titled with the key itself, without sections and flagged as
    // missing.
    for (const std::string_view key : {"RHO_P", "rho", "", "fields/rho_p", "../rho_p"}) {
        EXPECT_EQ(call(key, "M-LR"),
                  (json::Value{{"key", key}, {"title", key}, {"sections", json::Value::array()}, {"missing", true}}))
            << key;
    }
}

}  // namespace
