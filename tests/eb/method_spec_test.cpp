/*
 * Checks how spec_from_method turns a method's JSON into a MethodSpec: its inputs, its constants
 * with their policies, its default choices and its provisional flag. The describe overloads
 * flatten a spec into text, so a test compares a whole spec with one string and a failure shows
 * the difference. Small hand-written methods cover fallbacks and members that do not read, and the
 * last test takes the fixture registry through its reader and writer first. Passing a null
 * registry shows what the method's JSON gives by itself.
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
using tavix_eb::fields::FieldRegistry;

// Built on the first call and kept until the program ends, so the pointer handed to
// spec_from_method stays valid in every test.
const FieldRegistry& builtin() {
    static const FieldRegistry registry = tavix_eb::fields::builtin_registry();
    return registry;
}

// The separator goes in only once text holds something, so {"a","b"} gives "a,b" and an empty list
// gives "". An empty item at the front leaves no trace.
std::string joined(const std::vector<std::string>& list, std::string_view separator = ",") {
    std::string text;
    for (const auto& item : list) text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

// The value goes through json::dump so that its type shows: text comes out quoted, and an "equals"
// of null prints as mode=null, which differs from having no condition, where nothing is added.
std::string condition(const std::optional<RequiredWhen>& when) {
    return when ? " when " + when->param + "=" + json::dump(when->equals) : "";
}

// "rho_p base", then " when mode=\"A\"", " ok[fitted,measured]", " default 3", " =3", " optional".
std::string describe(const Requirement& requirement) {
    std::string text = requirement.key + " " + std::string(tavix_eb::fields::name(requirement.role));
    text += condition(requirement.required_when);
    if (!requirement.acceptable_for_met.empty()) text += " ok[" + joined(requirement.acceptable_for_met) + "]";
    // default_ keeps the JSON as given and default_value holds a number, and they are printed
    // apart because they can differ: "default":5 prints " default 5 =5", adding "default_value":3
    // prints " default 5 =3", and "default":"five" has no number to print.
    if (requirement.default_) text += " default " + json::dump(*requirement.default_);
    if (requirement.default_value) text += " =" + tavix_core::text::shortest(*requirement.default_value);
    if (requirement.optional) text += " optional";
    return text;
}

// "k literature_default", then " =0.5", " choice B of [A,B]", " from a,b", " calibratable",
// " (literature)", " note \"...\"", " when ...".
std::string describe(const Constant& constant) {
    std::string text = constant.name + " " + std::string(constant.policy.name());
    if (constant.default_value) text += " =" + tavix_core::text::shortest(*constant.default_value);
    if (constant.default_choice) text += " choice " + *constant.default_choice;
    if (!constant.allowed.empty()) text += " of [" + joined(constant.allowed) + "]";
    // The list is printed unsorted, so its order is tested too: lambda_gas expects
    // mu_gas,cp_gas,Pr while the fixture's h_model expects cp_gas,mu_gas,Pr.
    if (!constant.computed_from.empty()) text += " from " + joined(constant.computed_from);
    if (constant.calibratable) text += " calibratable";
    if (constant.default_provenance)
        text += " (" + std::string(tavix_eb::provenance::name(*constant.default_provenance)) + ")";
    if (!constant.note.empty()) text += " note \"" + constant.note + "\"";
    text += condition(constant.required_when);
    return text;
}

// Entries are printed in the order the spec holds them, so the expected texts also pin the sorting
// by key that spec_from_method does.
std::string describe(const MethodSpec& spec) {
    std::vector<std::string> lines = {spec.code + " \"" + spec.name + "\" " + spec.characterized_requires +
                                      (spec.provisional ? " provisional" : "") + " classes[" + joined(spec.classes) +
                                      "]"};
    for (const auto& requirement : spec.requirements) lines.push_back("  input " + describe(requirement));
    for (const auto& constant : spec.constants) lines.push_back("  constant " + describe(constant));
    for (const auto& [name, choice] : spec.default_choices) lines.push_back("  choice " + name + "=" + choice);
    return joined(lines, "\n");
}

// The method text has to be valid JSON, because the parse result is used without a check. A null
// registry leaves out the roles and the merging of keys that the registry brings.
std::string spec_of(std::string_view method, const FieldRegistry* registry = &builtin()) {
    return describe(spec_from_method(json::parse_document(method)->value, registry));
}

// The first rows cover the header. A bare string instead of an object gives an empty code and
// name. A "name" of 7 gives way to the code, not to "display_name", which serves only when "name"
// is absent. A "characterized_requires" of 7 becomes "validation", yet an empty text stays empty.
// In the class list the 1 is dropped, and b and a keep their order.
TEST(MethodSpec, ReadsTheMethodObjectAsItStandsFallingBackWhereAMemberDoesNotServe) {
    struct Case {
        std::string_view method;
        std::string_view expected;
        // A row that leaves this out runs with the built-in registry.
        bool with_registry = true;
    };
    // The burn-law keys stay separate inputs in the row without a registry and in the row without
    // a_mm_s. Where rho_p is listed twice the first entry wins, and its "optional":1 does not
    // count as true. The role "Base" does not read because of its capital, so T_flame takes the
    // registry's role. Entries without a text key are dropped. A "required_when" that lacks
    // "equals" is ignored, while "equals":null is kept as a condition.
    const Case cases[] = {
        {R"({"code":"M-LR"})", R"(M-LR "M-LR" validation classes[])"},
        {R"("M-LR")", R"( "" validation classes[])"},
        {R"({"code":"X","name":7,"display_name":"D","characterized_requires":7})", R"(X "X" validation classes[])"},
        {R"({"code":"X","display_name":"D","characterized_requires":"","validity":{"propellant_classes":["b",1,"a"]}})",
         R"(X "D"  classes[b,a])"},
        // The law's coefficient, exponent and reference pressure become the one input "burn_rate_law".
        {R"({"code":"X","required_inputs":[{"key":"rho_p"},{"key":"p_ref_Pa"},{"key":"n"},{"key":"a_mm_s"}]})",
         "X \"X\" validation classes[]\n  input burn_rate_law base ok[fitted,measured]\n  input rho_p base"},
        {R"({"code":"X","required_inputs":[{"key":"rho_p"},{"key":"p_ref_Pa"},{"key":"n"},{"key":"a_mm_s"}]})",
         "X \"X\" validation classes[]\n  input a_mm_s propellant\n  input n propellant\n  input p_ref_Pa propellant\n"
         "  input rho_p propellant",
         false},
        {R"({"code":"X","required_inputs":[{"key":"rho_p"},{"key":"p_ref_Pa"},{"key":"n"}]})",
         "X \"X\" validation classes[]\n  input n propellant\n  input p_ref_Pa propellant\n  input rho_p base"},
        // "requires" replaces "required_inputs" whenever it is there, even when it lists nothing.
        {R"({"code":"X","requires":[],"required_inputs":[{"key":"rho_p"}]})", R"(X "X" validation classes[])"},
        {R"({"code":"X","requires":{"key":"rho_p"},"required_inputs":[{"key":"rho_p"}]})",
         R"(X "X" validation classes[])"},
        {R"({"code":"X","requires":[{"key":"T_flame","role":"Base"},{"key":"rho_p","role":"derived","optional":1},)"
         R"({"key":"rho_p","role":"base"},{"key":"G"},3,{"key":4},{"role":"base"}]})",
         "X \"X\" validation classes[]\n  input G computed_at_prediction\n  input T_flame propellant\n"
         "  input rho_p derived"},
        {R"({"code":"X","requires":[{"key":"k","required_when":{"param":"mode"}},)"
         R"({"key":"m","required_when":{"param":"mode","equals":null},"acceptable_for_met":["fitted",2],)"
         R"("default":"five","optional":true},{"key":"p","default":5,"default_value":3},{"key":"q","default":5}]})",
         "X \"X\" validation classes[]\n  input k propellant\n"
         "  input m propellant when mode=null ok[fitted] default \"five\" optional\n"
         "  input p propellant default 5 =3\n  input q propellant default 5 =5"},
    };
    for (const auto& [method, expected, with_registry] : cases) {
        EXPECT_EQ(spec_of(method, with_registry ? &builtin() : nullptr), expected) << method;
    }
}

// Where no policy is named, the parameter decides. A default of 0.5 gives literature_default under
// "calibration" and universal under "validation", but a choice gives none. "fitted_only" gives
// fit_only unless something can compute the constant: a k_mode parameter beside k, or the inputs
// known for lambda_gas, makes it computed_or_fitted.
TEST(MethodSpec, ConstantsTakeTheirPolicyFromTheMethodOrFromWhatTheirParameterSays) {
    struct Case {
        std::string_view method;
        std::string_view constants;  // the constant lines only
    };
    // A member of the wrong type can block the fallback behind it. The policy 3 on m is not
    // replaced by the fit_only under "constants", though the provenance there still counts, and
    // the unreadable "guess" keeps "measured" out. For n, the text default "x" hides the value 2
    // and the note 5 hides the source. Where "params" gives k twice the first stands, so neither 9
    // nor 4 is used.
    const Case cases[] = {
        {R"({"characterized_requires":"calibration","params":[{"name":"k","default":0.5}]})",
         "k literature_default =0.5 calibratable"},
        {R"({"characterized_requires":"validation","params":[{"name":"k","default":0.5}]})", "k universal =0.5"},
        {R"({"characterized_requires":"calibration","params":[{"name":"k","default":0.5,"kind":"choice"}]})",
         "k none =0.5"},
        {R"({"params":[{"name":"k","fitted_only":true},{"name":"k_mode","kind":"choice","allowed":["a","b"],"default":"a"}]})",
         "k computed_or_fitted calibratable\nk_mode none choice a of [a,b]"},
        {R"({"params":[{"name":"k","fitted_only":true}]})", "k fit_only calibratable"},
        {R"({"params":[{"name":"lambda_gas","fitted_only":true}]})",
         "lambda_gas computed_or_fitted from mu_gas,cp_gas,Pr calibratable"},
        {R"({"provisional":true,"params":[{"name":"k","default":1},{"name":"f","fitted_only":true}]})",
         "f fit_only calibratable\nk provisional =1"},
        // A parameter's own policy stands; one that is not text is not looked up among the constants.
        {R"({"params":[{"name":"k","policy":"fit_only","fitted_only":false},{"name":"m","policy":3,"default":1}],)"
         R"("constants":[{"name":"m","policy":"fit_only","provenance":"measured"}]})",
         "k fit_only calibratable\nm universal =1 (measured)"},
        {R"({"params":[{"name":"m","default":1,"default_provenance":"guess"}],)"
         R"("constants":[{"name":"m","policy":"Fit_only","provenance":"measured"}]})",
         "m universal =1"},
        {R"({"params":[{"name":"k","required_when":{"param":"mode","equals":"x"}},{"name":"k","default":9}],)"
         R"("constants":[{"key":"k","value":4},{"key":"m","value":1.2,"source":"table"},)"
         R"({"key":"n","default":"x","value":2,"note":5,"source":"s"},{"key":7,"name":"z"},{"name":"a","policy":"fit_only"}]})",
         "a fit_only calibratable\nk none when mode=\"x\"\nm universal =1.2 note \"table\"\nn universal"},
        // Path A: every element of "constant_policies" is a constant, and nothing else is.
        {R"({"constant_policies":[],"params":[{"name":"k","default":2}]})", "k universal =2"},
        {R"({"constant_policies":[{"policy":"universal"}],"params":[{"name":"k","default":2}]})", ""},
        {R"({"constant_policies":[{"key":"k","policy":"Universal","default":2,"default_value":3},)"
         R"({"key":"b","policy":"fit_only","computed_from":[],"source":"paper","calibratable":"yes"},)"
         R"({"key":"lambda_gas","policy":"computed_or_fitted","calibratable":true},{"key":"b","policy":"universal"}],)"
         R"("params":[{"name":"k","allowed":["x"],"default":"x","required_when":{"param":"m","equals":1}}]})",
         "b fit_only note \"paper\"\nb universal\nk none =2 choice x of [x] when m=1\n"
         "lambda_gas computed_or_fitted from mu_gas,cp_gas,Pr calibratable"},
    };
    // An empty "constant_policies" counts as absent, so the params are read. A list whose one
    // element has no key still takes over and leaves no constants, which joined turns into "". Two
    // entries for b are both kept, in the order given.
    for (const auto& [method, expected] : cases) {
        const MethodSpec spec = spec_from_method(json::parse_document(method)->value, &builtin());
        std::vector<std::string> lines;
        for (const auto& constant : spec.constants) lines.push_back(describe(constant));
        EXPECT_EQ(joined(lines, "\n"), expected) << method;
    }
}

TEST(MethodSpec, DefaultChoicesAndTheProvisionalFlag) {
    // mode has a default in both lists and the one under "params" wins, so B replaces A, while
    // other keeps C. The number 2 is no choice, and a key of 5 is not made good by the name q, so
    // neither n nor q appears.
    const MethodSpec choices = spec_from_method(
        json::parse_document(
            R"({"constants":[{"key":"mode","default":"A"},{"key":"other","default":"C"}],)"
            R"("params":[{"name":"mode","default":"B"},{"name":"n","default":2},{"key":5,"name":"q","default":"Q"}]})")
            ->value,
        nullptr);
    EXPECT_EQ(choices.default_choices, (std::map<std::string, std::string>{{"mode", "B"}, {"other", "C"}}));

    struct Case {
        std::string_view method;
        bool provisional;
    };
    // An unchecked citation makes a method provisional only when it also has a "provisional"
    // member, be it false or null; the third row lacks one and stays false. The text "yes" does
    // not count as true.
    const Case cases[] = {
        {R"({"provisional":true})", true},
        {R"({"provisional":false,"verification":{"goldens":true,"citation_checked":false}})", true},
        {R"({"verification":{"goldens":true,"citation_checked":false}})", false},
        {R"({"provisional":null,"verification":{"citation_checked":false}})", true},
        {R"({"provisional":false,"verification":{"citation_checked":true}})", false},
        {R"({"provisional":"yes"})", false},
    };
    for (const auto& [method, provisional] : cases) {
        EXPECT_EQ(spec_from_method(json::parse_document(method)->value, nullptr).provisional, provisional) << method;
    }
}

// The fixture's methods, as the page sends them back after the registry wrote them.
TEST(MethodSpec, TheFixtureMethodsAsThePageSendsThem) {
    std::ifstream in(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/eb-methods.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto read = tavix_eb::registry::read_registry_text(bytes.str());
    // A failed read has to end the test here, because read.value() below needs a registry.
    ASSERT_TRUE(read.has_value());
    std::vector<std::string> specs;
    for (const auto& method : read.value().methods) {
        // Each method goes back to JSON through the registry writer first, so a member lost or
        // renamed on the way would change its text.
        specs.push_back(describe(spec_from_method(tavix_eb::registry::to_json(method), &builtin())));
    }
    // One text for each method, in the order of the fixture file. In M-MP, m stays fit_only
    // although it has the number 0.8. In M-MA, c_solid has a default in words and so prints no "="
    // part, while surface_roughness_m has the number 0 and prints both.
    const std::vector<std::string> expected = {
        "M-LR \"Lateral-rate model (fixture)\" calibration classes[ap_composite]\n"
        "  input D_h computed_at_prediction\n  input G computed_at_prediction\n  input Pr propellant\n"
        "  input T_flame propellant\n  input burn_rate_law base ok[fitted,measured]\n  input cp_gas propellant\n"
        "  input cstar base ok[computed,measured]\n  input mu_gas propellant\n  input rho_p base\n"
        "  constant alpha literature_default =0.7 calibratable note \"Augmentation coefficient.\"\n"
        "  constant beta universal =53 note \"Fixed by the paper.\"\n"
        "  constant h_model computed_or_fitted from cp_gas,mu_gas,Pr calibratable",

        "M-MA \"Mode-switch model (fixture)\" validation classes[ap_composite,kn_sugar]\n"
        "  input Pr propellant\n  input T_flame propellant\n  input T_initial run_condition\n"
        "  input T_surface propellant\n  input burn_rate_law base ok[fitted,measured]\n"
        "  input c_solid propellant default \"the class value\"\n  input cp_gas propellant\n"
        "  input k_solid propellant when k_mode=\"computed\"\n  input lambda_gas derived\n  input mu_gas propellant\n"
        "  input rho_p base\n  input surface_roughness_m propellant =0 optional\n"
        "  constant c_ratio universal =1.2 (literature) note \"Fixture table 2.\"\n"
        "  constant g_th universal =35 note \"Threshold mass flux.\"\n"
        "  constant k computed_or_fitted calibratable note \"Film coefficient.\" when k_mode=\"fitted\"\n"
        "  constant k_mode none choice computed of [computed,fitted] note \"Where the film coefficient comes from.\"\n"
        "  choice k_mode=computed",

        "M-KG \"Provisional model (fixture)\" validation provisional classes[kn_sugar]\n"
        "  input M_gas_kg_per_kmol propellant\n  input T_flame propellant\n  input gamma propellant\n"
        "  input particles propellant\n  input rho_p base\n"
        "  constant c1 provisional =1.5 note \"First coefficient.\"\n  constant c2 fit_only calibratable",

        "M-MP \"Mass-flux power model (fixture)\" calibration provisional classes[ap_composite]\n"
        "  input T_initial run_condition\n  input T_surface propellant\n  input cstar base\n"
        "  input particles propellant optional\n  input rho_p base\n  input surface_roughness_m propellant when "
        "order=2\n"
        "  constant e fit_only calibratable note \"Erosive exponent.\"\n"
        "  constant m fit_only =0.8 calibratable (literature) note \"Mass-flux exponent.\"\n"
        "  constant order universal =2\n"
        "  constant scale literature_default =0.05 calibratable note \"Scale of the fixture law.\"",

        "M-SRV \"No erosion (control)\" validation classes[]\n  input burn_rate_law base ok[fitted,measured]",
    };
    // Ends the test when the lengths differ, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(specs.size(), expected.size());
    for (std::size_t index = 0; index < specs.size(); ++index) EXPECT_EQ(specs[index], expected[index]);
}

}  // namespace
