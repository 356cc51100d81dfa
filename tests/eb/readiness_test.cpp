/*
 * Checks how evaluate judges a document of known values and constants against a MethodSpec and
 * reports a Readiness: one row for each input or constant that applies, plus an overall status, a
 * mark and a class note. Helpers build the spec from a fixture method or from inline JSON, read
 * the document text, run the evaluation and flatten a row into one line of text. The tests go from
 * reading documents, through single values, cross-checks, derived inputs, constants and
 * conditions, to the status and the order of the rows. The built-in field registry and the fixture
 * registry are each built once and shared.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tavix_core/text.hpp"
#include "tavix_eb/readiness.hpp"

namespace {

namespace json = tavix_core::json;
using namespace tavix_eb::readiness;

const tavix_eb::fields::FieldRegistry& builtin() {
    static const auto registry = tavix_eb::fields::builtin_registry();
    return registry;
}

// The fixture's methods as the page sends them back: written by the registry writer.
json::Value fixture_method(std::string_view code) {
    // The file is read and parsed on the first call only; later calls search the same registry.
    static const tavix_eb::registry::Registry registry = [] {
        std::ifstream in(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/eb-methods.json", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return tavix_eb::registry::read_registry_text(bytes.str()).value();
    }();
    for (const auto& method : registry.methods) {
        if (method.code == code) return tavix_eb::registry::to_json(method);
    }
    // ADD_FAILURE marks the test as failed but lets it run on, so the function still has to return
    // something, here a method without members.
    ADD_FAILURE() << "no fixture method " << code;
    return json::Value::object();
}

// Text that does not read fails the test with its message and gives an empty document, so the
// caller goes on with nothing supplied.
Document document(std::string_view text) {
    auto read = json::read_document(text, read_document);
    if (!read) {
        ADD_FAILURE() << read.error().message << " in " << text;
        return {};
    }
    return std::move(*read);
}

// The same registry serves twice: it gives the spec its roles and merged keys, and its fields give
// evaluate the limits and the words for the rows.
Readiness evaluate_method(const json::Value& method, std::string_view document_text) {
    const MethodSpec spec = spec_from_method(method, &builtin());
    return evaluate(spec, builtin().fields, document(document_text));
}

Readiness evaluate_fixture(std::string_view code, std::string_view document_text) {
    return evaluate_method(fixture_method(code), document_text);
}

// "missing outside_plausible,outside_typical (measured) =2600".
std::string line(const Row& row) {
    // The parts come in a fixed order: state, reasons, blockers, provenance, value, choice. A row
    // with state "blocked", reason "blocked" and the blocker cp_gas therefore reads "blocked
    // blocked by cp_gas". A part with nothing to show is left out, so "met (measured)" also says
    // that the row has no number.
    std::string text = row.state;
    std::string reasons;
    for (const auto& reason : row.reasons) reasons += (reasons.empty() ? "" : ",") + reason;
    if (!reasons.empty()) text += " " + reasons;
    if (!row.blocked_by.empty()) {
        text += " by";
        for (const auto& key : row.blocked_by) text += " " + key;
    }
    if (row.provenance) text += " (" + *row.provenance + ")";
    if (row.value) text += " =" + tavix_core::text::shortest(*row.value);
    if (row.choice) text += " choice " + *row.choice;
    return text;
}

// The kind is needed beside the key because an input and a constant can share one, as rho_p does
// in the last test. The pointer leads into readiness.rows, so the Readiness has to outlive it; the
// tests keep theirs in named variables for this reason.
const Row* find_row(const Readiness& readiness, std::string_view key, std::string_view kind = "input") {
    for (const auto& row : readiness.rows) {
        if (row.key == key && row.kind == kind) return &row;
    }
    return nullptr;
}

// A row that is not there becomes the text "no row", so a comparison fails with a readable message
// instead of following a null pointer.
std::string line_of(const Readiness& readiness, std::string_view key, std::string_view kind = "input") {
    const Row* row = find_row(readiness, key, kind);
    return row != nullptr ? line(*row) : "no row";
}

// Every member of a document may be left out, so both {} and [] read. A null is accepted for the
// class and the run conditions but refused for the values and the constants, which have to be
// maps. A known value needs a provenance, and null is no substitute, whereas a constant may leave
// it out or set it to null.
TEST(ReadinessDocument, ReadsObjectsAndArraysWithTheReaderTexts) {
    struct Case {
        std::string_view text;
        // Only a part of the message has to match, so a row may leave out the position or the list
        // of expected names.
        std::string_view error;  // empty when it reads
    };
    const Case cases[] = {
        {"{}", ""},
        {"[]", ""},
        {R"({"class":null,"run_conditions":null,"note":"ignored","values":{"rho_p":{"value":1.8,"provenance":"measured","x":1}}})",
         ""},
        {R"({"values":{"rho_p":[1.8,"measured"]},"constants":{"k":{"choice":"A"},"m":[2,null,null]}})", ""},
        {R"({"values":{"rho_p":{"value":1.8}}})", "missing field `provenance` at line 1 column 32"},
        {R"({"values":null})", "invalid type: unit value, expected a map at line 1 column 14"},
        {R"({"constants":null})", "invalid type: unit value, expected a map at line 1 column 17"},
        {R"({"run_conditions":[]})", "invalid type: sequence, expected a map at line 1 column 20"},
        {R"({"values":{"rho_p":[null]}})",
         "invalid length 1, expected struct Known with 4 elements at line 1 column 25"},
        {R"({"values":{"rho_p":["1.8","measured"]}})",
         R"(invalid type: string "1.8", expected f64 at line 1 column 25)"},
        {R"({"values":{"rho_p":[1,"measured",[],"",5]}})",
         "invalid length 5, expected fewer elements in array at line 1 column 41"},
        {R"({"values":{"rho_p":{"provenance":"measured","detail":null}}})",
         "invalid type: unit value, expected a string at line 1 column 57"},
        {R"({"values":{"rho_p":{"provenance":"measured","reasons":null}}})",
         "invalid type: unit value, expected a sequence at line 1 column 58"},
        {R"({"values":{"rho_p":{"provenance":"guessed"}}})", "unknown variant `guessed`"},
        {R"({"values":{"rho_p":{"provenance":null}}})", "invalid type: unit value, expected string or map at line 1 column 37"},
        {R"({"class":3})", "invalid type: integer `3`, expected a string at line 1 column 10"},
        {R"({"calibrated":"yes"})", R"(invalid type: string "yes", expected a boolean at line 1 column 19)"},
        {R"({"constants":{"k":{"fitted":1}}})", "invalid type: integer `1`, expected a boolean at line 1 column 29"},
        {R"("document")", R"(invalid type: string "document", expected struct Document at line 1 column 10)"},
        {"[{},null,{},false,false,false,null,1]", "invalid length 8, expected fewer elements in array"},
    };
    for (const auto& [text, error] : cases) {
        const auto read = json::read_document(text, read_document);
        if (error.empty()) {
            // The message after << is evaluated only when the check fails, and just then the
            // result holds an error to read.
            EXPECT_TRUE(read.has_value()) << text << ": " << read.error().message;
        } else {
            // Ends the test when the text reads after all, since the next line takes the error out
            // of the result.
            ASSERT_TRUE(!read) << text;
            const std::string& reason = read.error().message;
            EXPECT_NE(reason.find(error), std::string::npos) << text << "\n  got: " << reason;
        }
    }

    const Document read = document(R"({"values":{"rho_p":[1.8,"measured"]},"run_conditions":{},)"
                                   R"("constants":{"k":{"choice":"A"},"m":{"value":2,"provenance":null}}})");
    // Members left out take their empty values: no reasons and no detail here, and for the
    // constants no value or choice, no provenance and not fitted.
    EXPECT_EQ(read.values.at("rho_p"), (Known{1.8, Provenance::Measured, {}, ""}));
    EXPECT_EQ(read.constants.at("k"), (ConstantValue{std::nullopt, "A", std::nullopt, false}));
    EXPECT_EQ(read.constants.at("m"), (ConstantValue{2.0, std::nullopt, std::nullopt, false}));
    // Run conditions given as {} are present but empty, which is not the same as absent. The
    // evaluation depends on it: T_initial is "missing absent" with {}, but merely
    // "supplied_at_prediction" without the member.
    ASSERT_TRUE(read.run_conditions);
    EXPECT_TRUE(read.run_conditions->empty());
    EXPECT_FALSE(read.class_);
    EXPECT_FALSE(document("{}").run_conditions);
}

// One input judged on its value and provenance against the built-in registry's limits.
TEST(Readiness, AValueIsJudgedOnItsLimitsAndItsProvenance) {
    // The method asks for rho_p alone, so each row below depends only on the document.
    const json::Value density = json::parse_document(R"({"code":"T","requires":[{"key":"rho_p"}]})")->value;
    struct Case {
        std::string_view document;
        std::string_view row;
    };
    // With no class, 2500 passes and 2600 is outside_plausible, which makes the row missing. The
    // reason plausible_override lowers that to a caveat, but it does not help against
    // outside_physical: -5 stays missing. It also leaves a caveat on 1700, which needed no
    // override. outside_typical is judged by class: 1700 gets it as kn_sugar, while the unknown
    // class "other" adds nothing. Reasons come out sorted and without repeats, so zz,aa,zz with a
    // fictitious value gives aa,fictitious,zz. A value of null is judged by its provenance only.
    const Case cases[] = {
        {R"({"values":{"rho_p":{"value":800,"provenance":"measured"}}})", "met (measured) =800"},
        {R"({"values":{"rho_p":{"value":2500.0,"provenance":"computed"}}})", "met (computed) =2500"},
        {R"({"values":{"rho_p":{"value":2600,"provenance":"measured"}}})",
         "missing outside_plausible (measured) =2600"},
        {R"({"class":"ap_composite","values":{"rho_p":{"value":2600,"provenance":"measured"}}})",
         "missing outside_plausible,outside_typical (measured) =2600"},
        {R"({"class":"ap_composite","values":{"rho_p":{"value":2600,"provenance":"measured","reasons":["plausible_override"]}}})",
         "caveat outside_typical,plausible_override (measured) =2600"},
        {R"({"values":{"rho_p":{"value":1700,"provenance":"measured","reasons":["plausible_override"]}}})",
         "caveat plausible_override (measured) =1700"},
        {R"({"class":"kn_sugar","values":{"rho_p":{"value":1700,"provenance":"measured"}}})",
         "caveat outside_typical (measured) =1700"},
        {R"({"class":"other","values":{"rho_p":{"value":1700,"provenance":"measured"}}})", "met (measured) =1700"},
        {R"({"values":{"rho_p":{"value":0,"provenance":"measured"}}})", "missing outside_physical (measured) =0"},
        {R"({"values":{"rho_p":{"value":-5,"provenance":"measured","reasons":["plausible_override"]}}})",
         "missing outside_physical,plausible_override (measured) =-5"},
        {R"({"values":{"rho_p":{"value":1700,"provenance":"estimated"}}})", "caveat estimated (estimated) =1700"},
        {R"({"values":{"rho_p":{"value":1700,"provenance":"fictitious","reasons":["zz","aa","zz"]}}})",
         "caveat aa,fictitious,zz (fictitious) =1700"},
        {R"({"values":{"rho_p":{"value":1700,"provenance":"measured","reasons":["default"]}}})",
         "caveat default (measured) =1700"},
        {R"({"values":{"rho_p":{"value":null,"provenance":"measured"}}})", "met (measured)"},
        {R"({"values":{}})", "missing absent"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(line_of(evaluate_method(density, text), "rho_p"), expected) << text;
    }

    // The law in force has no single number: it is judged by its provenance alone.
    const json::Value law = json::parse_document(R"({"code":"T","requires":[{"key":"a_mm_s"},{"key":"n"}]})")->value;
    EXPECT_EQ(line_of(evaluate_method(law, R"({"values":{"burn_rate_law":{"provenance":"fitted"}}})"), "burn_rate_law"),
              "met (fitted)");
    // The merged input accepts fitted or measured as met. A literature law is usable but not on
    // that list, so it gets a caveat with no reason beside it.
    EXPECT_EQ(
        line_of(evaluate_method(law, R"({"values":{"burn_rate_law":{"provenance":"literature"}}})"), "burn_rate_law"),
        "caveat (literature)");
    // A reason stored with the value is enough to turn an accepted provenance into a caveat.
    EXPECT_EQ(line_of(evaluate_method(law, R"({"values":{"burn_rate_law":{"provenance":"fitted",)"
                                           R"("reasons":["fit_below_acceptance"]}}})"),
                      "burn_rate_law"),
              "caveat fit_below_acceptance (fitted)");
}

TEST(Readiness, CrossChecksRunConditionsDefaultsAndOptionalInputs) {
    // Holds what M-MA needs apart from the temperatures T_surface and T_initial, which each case
    // below sets for itself, and lambda_gas, which can be derived from mu_gas, cp_gas and Pr.
    const std::string_view properties =
        R"("burn_rate_law":{"provenance":"fitted"},"rho_p":{"value":1700,"provenance":"measured"},)"
        R"("mu_gas":{"value":8e-5,"provenance":"computed"},"cp_gas":{"value":2000,"provenance":"computed"},)"
        R"("Pr":{"value":0.75,"provenance":"computed"},"T_flame":{"value":3000,"provenance":"computed"},)"
        R"("c_solid":{"value":1300,"provenance":"measured"},"k_solid":{"value":0.4,"provenance":"measured"})";
    // The first argument continues the values object and the second follows it, so each has to
    // begin with its own comma or be empty.
    const auto with = [&](std::string_view more, std::string_view rest = "") {
        return "{\"values\":{" + std::string(properties) + std::string(more) + "}" + std::string(rest) + "}";
    };

    // The surface must be hotter than the grain and cooler than the flame.
    const Readiness equal = evaluate_fixture(
        "M-MA",
        with(
            R"(,"T_surface":{"value":300,"provenance":"literature"},"T_initial":{"value":300,"provenance":"measured"})"));
    EXPECT_EQ(line_of(equal, "T_surface"), "missing cross_check_failed (literature) =300");
    EXPECT_EQ(line_of(equal, "T_initial"), "info supplied_at_prediction =300");
    EXPECT_EQ(equal.status, "not_ready");
    EXPECT_EQ(equal.mark, "\u25CB");
    EXPECT_EQ(equal.run_conditions, "absent");
    // The surface equals the flame's 3000, which fails just as equality with the grain does.
    // T_initial now comes from the run conditions, so it is judged as well, and 3100 lies above
    // both the surface and the flame.
    const Readiness above_flame =
        evaluate_fixture("M-MA", with(R"(,"T_surface":{"value":3000,"provenance":"literature"})",
                                      R"(,"run_conditions":{"T_initial":{"value":3100,"provenance":"measured"}})"));
    EXPECT_EQ(line_of(above_flame, "T_surface"), "missing cross_check_failed (literature) =3000");
    EXPECT_EQ(line_of(above_flame, "T_initial"), "missing cross_check_failed (measured) =3100");
    EXPECT_EQ(above_flame.run_conditions, "present");

    // Given run conditions, a run condition is looked for there and then among the values.
    const Readiness given = evaluate_fixture(
        "M-MA", with(R"(,"T_surface":{"value":1000,"provenance":"literature"})", R"(,"run_conditions":{})"));
    EXPECT_EQ(line_of(given, "T_initial"), "missing absent");
    // Nothing gives T_initial here, so that comparison cannot fail, and 1000 is below the flame's
    // 3000.
    EXPECT_EQ(line_of(given, "T_surface"), "met (literature) =1000");
    // A requirement's own default, an optional input and the default given as text.
    EXPECT_EQ(line_of(given, "surface_roughness_m"), "info optional_default (estimated) =0");
    EXPECT_EQ(find_row(given, "surface_roughness_m")->detail, "Left at the method's own default.");
    // The fixture gives c_solid the default "the class value", which is text. The row therefore
    // has no number, and the words go into its detail.
    const Readiness without_c = evaluate_fixture("M-MA", R"({"values":{}})");
    EXPECT_EQ(line_of(without_c, "c_solid"), "info optional_default (estimated)");
    EXPECT_EQ(find_row(without_c, "c_solid")->detail, "Defaults to the class value.");
    EXPECT_EQ(line_of(without_c, "T_initial"), "info supplied_at_prediction");
    EXPECT_EQ(find_row(without_c, "T_initial")->detail,
              "Supplied when you predict in Brakel; it defaults to the burn law's conditioning temperature.");

    // Inputs worked out at prediction time have nothing to supply.
    const Readiness lateral = evaluate_fixture("M-LR", "{}");
    EXPECT_EQ(line_of(lateral, "G"), "info computed_at_prediction");
    EXPECT_EQ(find_row(lateral, "G")->detail, "Worked out when you predict, from the motor design.");
}

TEST(Readiness, DerivedInputsWaitOnTheirInputsAndARejectedValueStaysRejected) {
    const std::string_view inputs =
        R"("mu_gas":{"value":8e-5,"provenance":"computed"},)"
        R"("cp_gas":{"value":2000,"provenance":"measured"},"Pr":{"value":0.75,"provenance":"computed"})";
    // The comma goes in only when both parts hold something, as either may be empty and the text
    // must stay valid JSON.
    const auto lambda = [&](std::string_view own, std::string_view other_inputs) {
        const std::string_view comma = own.empty() || other_inputs.empty() ? "" : ",";
        return evaluate_fixture(
            "M-MA", "{\"values\":{" + std::string(other_inputs) + std::string(comma) + std::string(own) + "}}");
    };
    // All three inputs have a value, so the row is met with provenance computed although the
    // document gives no lambda_gas. It has no number, since the evaluation reports that it can be
    // derived and not the result.
    const Readiness derived = lambda("", inputs);
    EXPECT_EQ(line_of(derived, "lambda_gas"), "met (computed)");
    EXPECT_EQ(find_row(derived, "lambda_gas")->detail, "Derived from mu_gas, cp_gas, Pr.");
    // A value the limits refuse is not replaced by one derived from the inputs.
    EXPECT_EQ(line_of(lambda(R"("lambda_gas":{"value":5.0,"provenance":"measured"})", inputs), "lambda_gas"),
              "missing outside_plausible (measured) =5");
    EXPECT_EQ(line_of(lambda(R"("lambda_gas":{"value":-1,"provenance":"measured"})", inputs), "lambda_gas"),
              "missing outside_physical (measured) =-1");

    // The derived row takes the weakest provenance among its inputs: of estimated, synthetic and
    // computed that is synthetic, which is both the reason and the provenance shown.
    const Readiness weak =
        lambda("", R"("mu_gas":{"value":8e-5,"provenance":"estimated"},)"
                   R"("cp_gas":{"value":2000,"provenance":"synthetic"},"Pr":{"value":0.75,"provenance":"computed"})");
    EXPECT_EQ(line_of(weak, "lambda_gas"), "caveat synthetic (synthetic)");
    // Only cp_gas is left out, so it alone is named as the blocker.
    const Readiness blocked =
        lambda("", R"("mu_gas":{"value":8e-5,"provenance":"computed"},"Pr":{"value":0.75,"provenance":"computed"})");
    EXPECT_EQ(line_of(blocked, "lambda_gas"), "blocked blocked by cp_gas");
    EXPECT_EQ(find_row(blocked, "lambda_gas")->detail, "Blocked by cp_gas");
    // A derived value that is met stays met while its inputs are missing.
    EXPECT_EQ(line_of(lambda(R"("lambda_gas":{"value":0.3,"provenance":"measured"})", ""), "lambda_gas"),
              "met (measured) =0.3");
}

TEST(Readiness, ConstantRowsFollowTheirPolicy) {
    // Supplies each M-LR input that a document has to give, so that in the cases using it any
    // caveat comes from a constant. D_h and G are left out because they are worked out at
    // prediction time.
    const std::string_view lateral_values =
        R"("burn_rate_law":{"provenance":"fitted"},"rho_p":{"value":1700,"provenance":"measured"},)"
        R"("cstar":{"value":1500,"provenance":"computed"},"T_flame":{"value":3000,"provenance":"computed"},)"
        R"("cp_gas":{"value":2000,"provenance":"computed"},"mu_gas":{"value":8e-5,"provenance":"computed"},)"
        R"("Pr":{"value":0.75,"provenance":"computed"})";
    // The flags follow the constants object and have to begin with a comma.
    const auto lateral = [&](std::string_view constants, std::string_view flags = "") {
        return evaluate_fixture("M-LR", "{\"values\":{" + std::string(lateral_values) + "},\"constants\":{" +
                                            std::string(constants) + "}" + std::string(flags) + "}");
    };
    // With no constants given, alpha falls back to its literature default and gets a caveat, beta
    // is fixed and only informs, and h_model is met because cp_gas, mu_gas and Pr are there. The
    // caveat on alpha does not lower the status to one with estimates.
    const Readiness defaults = lateral("");
    EXPECT_EQ(line_of(defaults, "alpha", "constant"), "caveat literature_default,uncalibrated (literature) =0.7");
    EXPECT_EQ(find_row(defaults, "alpha", "constant")->detail,
              "Literature default 0.7, not calibrated for this propellant.");
    EXPECT_EQ(line_of(defaults, "beta", "constant"), "info universal_constant =53");
    EXPECT_EQ(line_of(defaults, "h_model", "constant"), "met (computed)");
    EXPECT_EQ(defaults.status, "can_predict");

    // A value this close to the default counts as the default. The row shows 0.7 and literature,
    // although the document says 0.7000000000000001 and fitted, so a default that went through
    // rounding does not pass for a calibrated value.
    EXPECT_EQ(line_of(lateral(R"("alpha":{"value":0.7000000000000001,"provenance":"fitted"})"), "alpha", "constant"),
              "caveat literature_default,uncalibrated (literature) =0.7");
    // 0.71 is far enough from 0.7 to stand as a value of its own, and being fitted it is met. The
    // detail goes back to the note of the constant.
    const Readiness fitted = lateral(R"("alpha":{"value":0.71,"provenance":"fitted"})");
    EXPECT_EQ(line_of(fitted, "alpha", "constant"), "met (fitted) =0.71");
    EXPECT_EQ(find_row(fitted, "alpha", "constant")->detail, "Augmentation coefficient.");
    // A constant without a provenance is taken as estimated. The cases after it show that
    // literature and synthetic values also remain uncalibrated, even when they differ from the
    // default.
    EXPECT_EQ(line_of(lateral(R"("alpha":{"value":0.71})"), "alpha", "constant"),
              "caveat estimated,uncalibrated (estimated) =0.71");
    EXPECT_EQ(line_of(lateral(R"("alpha":{"value":0.71,"provenance":"literature"})"), "alpha", "constant"),
              "caveat uncalibrated (literature) =0.71");
    EXPECT_EQ(line_of(lateral(R"("alpha":{"value":0.71,"provenance":"synthetic"})"), "alpha", "constant"),
              "caveat synthetic,uncalibrated (synthetic) =0.71");
    // A measured alpha would be met by itself; the exhausted search adds the caveat. It also keeps
    // the status at can_predict although "calibrated" is true, which would otherwise make M-LR
    // characterized.
    const Readiness exhausted = lateral(R"("alpha":{"value":0.71,"provenance":"measured"})",
                                        R"(,"calibrated":true,"calibration_exhausted":true)");
    EXPECT_EQ(line_of(exhausted, "alpha", "constant"), "caveat calibration_exhausted (measured) =0.71");
    EXPECT_NE(find_row(exhausted, "alpha", "constant")->detail.find("The search ran out before it settled"),
              std::string::npos);
    EXPECT_EQ(exhausted.status, "can_predict");

    // A computed constant: blocked by a propellant input without a value, an estimate when one it uses is.
    const Readiness without_pr = evaluate_fixture(
        "M-LR",
        R"({"values":{"T_flame":{"value":3000,"provenance":"computed"},"cp_gas":{"value":2000,"provenance":"computed"}}})");
    // The blockers are listed in byte order, Pr before mu_gas, and not in the order of the
    // fixture's computed_from, which is cp_gas,mu_gas,Pr.
    EXPECT_EQ(line_of(without_pr, "h_model", "constant"), "blocked blocked by Pr mu_gas");
    EXPECT_EQ(find_row(without_pr, "h_model", "constant")->detail,
              "Computed from the properties; blocked by Pr, mu_gas");
    // lateral_values already holds a computed mu_gas, and the estimated one after it replaces it,
    // as the later entry of a map wins. Putting the new entry first would leave the row met.
    const Readiness estimated_input =
        evaluate_fixture("M-LR", "{\"values\":{" + std::string(lateral_values) +
                                     R"(,"mu_gas":{"value":8e-5,"provenance":"estimated"}}})");
    // The reason tells of the estimated input, while the provenance remains computed, as that is
    // how the constant itself is obtained.
    EXPECT_EQ(line_of(estimated_input, "h_model", "constant"), "caveat estimated (computed)");

    // Fitted only: missing until a fit gives it.
    const Readiness power = evaluate_fixture("M-MP", "{}");
    EXPECT_EQ(line_of(power, "e", "constant"), "missing not_fitted");
    EXPECT_EQ(find_row(power, "e", "constant")->detail,
              "No universal value exists: this has to be fitted to your own erosive tests.");
    // The fixture gives m the number 0.8, but its policy is fit_only, so the number does not stand
    // in for a fit and the row shows no value.
    EXPECT_EQ(line_of(power, "m", "constant"), "missing not_fitted");
    EXPECT_EQ(line_of(power, "scale", "constant"), "caveat literature_default,uncalibrated (literature) =0.05");
    // Any fitted value in the document settles a fit_only constant; no calibration flag is needed
    // for the row to be met.
    EXPECT_EQ(line_of(evaluate_fixture("M-MP", R"({"constants":{"e":{"value":0.3,"provenance":"fitted"}}})"), "e",
                      "constant"),
              "met (fitted) =0.3");

    // A provisional method's constants have nothing to supply; settings get no row.
    const Readiness provisional = evaluate_fixture("M-KG", R"({"constants":{"c2":{"value":4,"provenance":"fitted"}}})");
    EXPECT_EQ(line_of(provisional, "c1", "constant"), "info provisional =1.5");
    EXPECT_EQ(line_of(provisional, "c2", "constant"), "met (fitted) =4");
    // Choosing "fitted" changes two rows at once. k loses its computed route and is missing until
    // a fit supplies it, and k_solid, required only when k_mode is "computed", has no row. k_mode
    // itself has the policy none and gets no row either.
    const Readiness modes = evaluate_fixture("M-MA", R"({"constants":{"k_mode":{"choice":"fitted"}}})");
    EXPECT_EQ(find_row(modes, "k_mode", "constant"), nullptr);
    EXPECT_EQ(line_of(modes, "k", "constant"), "missing not_fitted");
    EXPECT_EQ(find_row(modes, "k", "constant")->detail,
              "With k_mode set to fitted, nothing computes this: supply it from a fit, or set k_mode back.");
    EXPECT_EQ(find_row(modes, "k_solid"), nullptr) << "needed only while the film coefficient is computed";
    EXPECT_EQ(line_of(modes, "c_ratio", "constant"), "info universal_constant =1.2");
}

TEST(Readiness, AComputedConstantWaitsEvenOnAnInputWhoseConditionFailed) {
    // mode defaults to "y", so the condition on c_solid fails and its row is dropped. The constant
    // h names no inputs of its own and waits on those the method requires.
    const json::Value method =
        json::parse_document(
            R"({"code":"T","requires":[{"key":"c_solid","required_when":{"param":"mode","equals":"x"}},{"key":"T_flame"}],)"
            R"("constant_policies":[{"key":"h","policy":"computed_or_fitted"},{"key":"mode","policy":"none"}],)"
            R"("params":[{"name":"mode","allowed":["x","y"],"default":"y"}]})")
            ->value;
    const Readiness readiness =
        evaluate_method(method, R"({"values":{"T_flame":{"value":3000,"provenance":"computed"}}})");
    EXPECT_EQ(find_row(readiness, "c_solid"), nullptr);
    // T_flame has a value, so c_solid is the only blocker left, although it has no row in the
    // result.
    EXPECT_EQ(line_of(readiness, "h", "constant"), "blocked blocked by c_solid");
    // The two rows are T_flame and h: c_solid is ruled out by its condition, and mode is a
    // setting.
    EXPECT_EQ(readiness.rows.size(), 2u);
    // The blocked constant does not make the method not_ready here; the one input that applies is
    // met.
    EXPECT_EQ(readiness.status, "can_predict");
}

TEST(Readiness, ConditionsCompareNumbersWithinATolerenceAndTextsExactly) {
    // The spec gives order the number 3 and mode the choice "a", so the cases can tell a default
    // from a value in the document and from a parameter that nothing sets.
    const MethodSpec spec = spec_from_method(
        json::parse_document(
            R"({"params":[{"name":"order","default":3},{"name":"mode","kind":"choice","default":"a"}]})")
            ->value,
        nullptr);
    // Takes the condition apart into its two members and reads the constants through the document
    // reader, so the comparison gets the same types as in an evaluation.
    const auto holds = [&](std::string_view condition, std::string_view constants) {
        const json::Value when = json::parse_document(condition)->value;
        return condition_holds(RequiredWhen{when["param"].get<std::string>(), when["equals"]},
                               document(constants).constants, spec);
    };
    struct Case {
        std::string_view condition;
        std::string_view constants;
        bool holds;
    };
    // The document comes before the default: mode is "a" until the document chooses "b". A numeric
    // condition looks for a number, so order falls back to its default 3 when the document gives
    // only the choice "x", and 3.5 fails. A parameter without anything to compare holds, as other
    // does, and so does k when it has only the choice "2" against the number 2. With the number 2
    // present, a condition on the text "2" fails. An "equals" of null holds.
    const Case cases[] = {
        {R"({"param":"k","equals":2})", R"({"constants":{"k":{"value":2.0}}})", true},
        {R"({"param":"k","equals":2})", R"({"constants":{"k":{"value":2.5}}})", false},
        {R"({"param":"k","equals":"2"})", R"({"constants":{"k":{"value":2,"choice":"2"}}})", false},
        {R"({"param":"k","equals":2})", R"({"constants":{"k":{"choice":"2"}}})", true},
        {R"({"param":"order","equals":3})", "{}", true},
        {R"({"param":"order","equals":3.5})", R"({"constants":{"order":{"choice":"x"}}})", false},
        {R"({"param":"order","equals":null})", "{}", true},
        {R"({"param":"mode","equals":"a"})", "{}", true},
        {R"({"param":"mode","equals":"b"})", "{}", false},
        {R"({"param":"mode","equals":"b"})", R"({"constants":{"mode":{"choice":"b"}}})", true},
        {R"({"param":"other","equals":"b"})", "{}", true},
    };
    for (const auto& [condition, constants, expected] : cases) {
        EXPECT_EQ(holds(condition, constants), expected) << condition << " " << constants;
    }
    // No condition means the input or constant is needed in all cases.
    EXPECT_TRUE(condition_holds(std::nullopt, {}, spec));
}

TEST(Readiness, TheStatusAndTheClassNote) {
    // M-SRV has this one input and no constants, so the flags and the provenance of the law decide
    // its status.
    const std::string_view control_law = R"("burn_rate_law":{"provenance":"fitted"})";
    const auto control = [&](std::string_view flags) {
        return evaluate_fixture("M-SRV", "{\"values\":{" + std::string(control_law) + "}" + std::string(flags) + "}");
    };
    struct Case {
        // Held by value, so each row keeps the whole result and the marks can be checked after the
        // loop.
        Readiness readiness;
        std::string_view status;
    };
    const std::string lateral_values =
        R"("burn_rate_law":{"provenance":"fitted"},"rho_p":{"value":1700,"provenance":"measured"},)"
        R"("cstar":{"value":1500,"provenance":"computed"},"T_flame":{"value":3000,"provenance":"computed"},)"
        R"("cp_gas":{"value":2000,"provenance":"computed"},"mu_gas":{"value":8e-5,"provenance":"computed"},)"
        R"("Pr":{"value":0.75,"provenance":"computed"})";
    // Away from the default 0.7 and fitted, this alpha is met, which leaves the M-LR rows without
    // a caveat from it.
    const std::string fitted_alpha = R"(,"constants":{"alpha":{"value":0.71,"provenance":"fitted"}})";
    // Only the flag that the method asks for makes it characterized: M-SRV needs "validated" and
    // gains nothing from "calibrated", and M-LR the reverse. An estimated input outranks the flag
    // and gives can_predict_with_estimates. A caveat on a derived input is milder: lambda_gas at
    // 0.6 keeps the method from being characterized but leaves it at can_predict. The empty method
    // {} has no rows and asks for validation by default, so "validated" alone characterizes it.
    const Case cases[] = {
        {control(""), "can_predict"},
        {control(R"(,"validated":true)"), "characterized"},
        {control(R"(,"calibrated":true)"), "can_predict"},
        {evaluate_fixture("M-SRV", "{}"), "not_ready"},
        {evaluate_fixture("M-SRV", R"({"values":{"burn_rate_law":{"provenance":"estimated"}},"validated":true})"),
         "can_predict_with_estimates"},
        {evaluate_fixture("M-LR", "{\"values\":{" + lateral_values + "}" + fitted_alpha + R"(,"calibrated":true})"),
         "characterized"},
        {evaluate_fixture("M-LR", "{\"values\":{" + lateral_values + "}" + fitted_alpha + R"(,"validated":true})"),
         "can_predict"},
        // A caveat on a derived input only.
        {evaluate_method(
             json::parse_document(R"({"code":"T","requires":[{"key":"lambda_gas"},{"key":"mu_gas"},)"
                                  R"({"key":"cp_gas"},{"key":"Pr"}]})")
                 ->value,
             R"({"class":"ap_composite","validated":true,"values":{)"
             R"("lambda_gas":{"value":0.6,"provenance":"measured"},"mu_gas":{"value":8e-5,"provenance":"computed"},)"
             R"("cp_gas":{"value":2000,"provenance":"computed"},"Pr":{"value":0.75,"provenance":"computed"}}})"),
         "can_predict"},
        {evaluate_method(json::parse_document("{}")->value, R"({"validated":true})"), "characterized"},
        {evaluate_method(json::parse_document("{}")->value, "{}"), "can_predict"},
    };
    for (const auto& [readiness, status] : cases) {
        EXPECT_EQ(readiness.status, status) << readiness.method;
    }
    // The checks from here on pick cases by position: 4 is the estimated law, 1 the validated
    // control and 0 the plain one. A row inserted above them in the table would shift these
    // numbers.
    const Readiness estimates = cases[4].readiness;
    EXPECT_EQ(estimates.status_label, "Can predict, with estimates");
    // The marks are circles that fill up with the status: half filled with estimates, full for
    // can_predict and ringed for characterized. The hollow one for not_ready is checked in the
    // cross-check test.
    EXPECT_EQ(estimates.mark, "\u25D1");
    EXPECT_EQ(cases[1].readiness.mark, "\u25C9");
    EXPECT_EQ(cases[0].readiness.mark, "\u25CF");

    // The note is empty when the class is among those of the method. A class outside the list and
    // a class not given each have their own sentence, and both name the listed classes.
    EXPECT_EQ(evaluate_fixture("M-MA", R"({"class":"kn_sugar"})").class_note, "");
    EXPECT_EQ(evaluate_fixture("M-MA", R"({"class":"double_base"})").class_note,
              "Not established for this propellant class (double_base). This method was developed on ap_composite, "
              "kn_sugar.");
    EXPECT_EQ(evaluate_fixture("M-MA", "{}").class_note,
              "This method was developed on ap_composite, kn_sugar, and Ombrel cannot tell which class this propellant "
              "is.");
    // M-SRV lists no classes, so there is nothing to compare with and no note for any class.
    EXPECT_EQ(evaluate_fixture("M-SRV", R"({"class":"double_base"})").class_note, "");
}

TEST(Readiness, RowsAreSortedByKeyWithTheRegistryWordsAndAnInputBeforeItsConstant) {
    // rho_p is both an input and a constant here, and zz_unknown is not a field of the registry.
    // Capitals come first in byte order, so T_flame and Z precede rho_p.
    const json::Value method =
        json::parse_document(
            R"({"code":"T","name":"Test","requires":[{"key":"rho_p"},{"key":"T_flame"},{"key":"zz_unknown","acceptable_for_met":["fitted"]}],)"
            R"("params":[{"name":"rho_p","default":2},{"name":"Z","default":1}]})")
            ->value;
    const Readiness readiness =
        evaluate_method(method, R"({"values":{"zz_unknown":{"value":3,"provenance":"measured"}}})");
    std::vector<std::string> keys;
    for (const auto& row : readiness.rows) keys.push_back(row.key + "/" + row.kind);
    EXPECT_EQ(keys, (std::vector<std::string>{"T_flame/input", "Z/constant", "rho_p/input", "rho_p/constant",
                                              "zz_unknown/input"}));
    // The positions below follow the order of the keys just compared: 2 and 3 are the input and
    // the constant of rho_p, 4 is zz_unknown.
    const Row& density = readiness.rows[2];
    EXPECT_EQ(density.label, "Propellant density");
    EXPECT_EQ(density.owner, "Ombrel \u203A Formulation \u203A Erosive Burning \u203A Base \u203A Propellant density");
    EXPECT_EQ(density.estimator, "theoretical_95pc");
    EXPECT_EQ(density.unit, "kg/m3");
    EXPECT_EQ(readiness.rows[3].role, "constant");
    // The constant takes its label from the field of the same key, though its role is "constant"
    // and not the role of the field.
    EXPECT_EQ(readiness.rows[3].label, "Propellant density");
    const Row& unknown = readiness.rows[4];
    // Measured is not in the method's list, which accepts only fitted, so the value 3 gets a
    // caveat without a reason. With no field to take words from, the label is the key itself and
    // the symbol is empty.
    EXPECT_EQ(line(unknown), "caveat (measured) =3");
    EXPECT_EQ(unknown.label, "zz_unknown");
    EXPECT_EQ(unknown.symbol, "");
    EXPECT_FALSE(unknown.estimator);
    // T_flame and the rho_p input have no value. The two constants have defaults, and the caveat
    // on zz_unknown does not count as missing.
    EXPECT_EQ(readiness.missing_count, 2u);
    EXPECT_EQ(readiness.name, "Test");
}

}  // namespace
