/*
 * Checks how a suggestion sent as JSON is read and then judged. Reading comes first: the reader
 * turns text into a raw suggestion or an error with a position, keeping the items as plain JSON.
 * The raw values are then held against the field registry and the items against the rules for
 * their kind, and each check gives either nothing or a refusal with a code and a text. The refusal
 * tables often break several rules at once, which makes the order of the checks part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/exchange/suggestion.hpp"

namespace {

namespace json = tavix_core::json;
using ombrel_lib::exchange::batch_ids;
using ombrel_lib::exchange::check_item;
using ombrel_lib::exchange::check_value;
using ombrel_lib::exchange::item_label;
using ombrel_lib::exchange::plain_id;
using ombrel_lib::exchange::RawSuggestion;
using ombrel_lib::exchange::read_raw_suggestion;
using ombrel_lib::exchange::Refusal;
using ombrel_lib::exchange::SuggestedValue;
using ombrel_lib::exchange::SUGGESTION_NESTING_LIMIT;

// Reads with the nesting limit meant for suggestions, so the tests on deep brackets meet the same
// bound as a real suggestion.
tavix_core::Result<RawSuggestion> read(const std::string& text) {
    return json::read_document(text, read_raw_suggestion, {.max_depth = SUGGESTION_NESTING_LIMIT});
}

// The required members except the version, without braces. Each test supplies the version itself,
// so it can also supply a wrong one.
const std::string ENVELOPE = R"("format":"velmora.inbox-suggestion","id":"s1","propellant":{})";

// Appends members after the envelope's own. Repeating one of the envelope's names here makes a
// duplicate field, which some cases do on purpose. The text must not be empty, or a comma would be
// left before the closing brace.
std::string with(const std::string& members) {
    return "{" + ENVELOPE + "," + members + "}";
}

TEST(SuggestionFile, TheLeastFileTakesEveryDefault) {
    // Format, version, id and propellant are given and the rest is left out. The propellant may be
    // an empty object: its own id and revision have defaults.
    const auto got = read(R"({"format":"f","version":1,"id":"s1","propellant":{}})");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const auto& raw = got.value();
    EXPECT_EQ(raw.format, "f");
    EXPECT_EQ(raw.version, 1u);
    EXPECT_EQ(raw.from.app, "");
    EXPECT_EQ(raw.from.version, "");
    EXPECT_EQ(raw.created_utc, "");
    EXPECT_EQ(raw.reason, "");
    EXPECT_EQ(raw.propellant.id, "");
    EXPECT_EQ(raw.propellant.revision, 0u);
    EXPECT_TRUE(raw.values.empty());
    EXPECT_TRUE(raw.items.empty());
}

TEST(SuggestionFile, ReadsValuesAndKeepsItemsAsGiven) {
    const auto got = read(with(R"("version":2,"unknown":{"deep":[1,{"x":null}]},
        "values":[{"key":"rho_p","value":3,"extra":{}}],
        "items":[{"kind":"burn_rate_law","item_id":"a","z":1,"b":2}],
        "propellant":0)"));
    // "propellant" given twice is refused before anything else is looked at.
    EXPECT_EQ(got.error().message, "duplicate field `propellant` at line 4 column 20");

    const auto good = read(with(R"("version":2,"unknown":{"deep":[1,{"x":null}]},
        "values":[{"key":"rho_p","value":3,"extra":{}}],
        "items":[{"kind":"burn_rate_law","item_id":"a","z":1,"b":2}])"));
    ASSERT_TRUE(good.has_value()) << good.error().message;
    const auto& raw = good.value();
    ASSERT_EQ(raw.values.size(), 1u);
    // The whole number 3 in the text is accepted for a floating-point field. The unknown members,
    // nested ones included, were skipped without an error.
    EXPECT_EQ(raw.values[0].value, 3.0);
    EXPECT_EQ(raw.values[0].unit, "");
    ASSERT_EQ(raw.items.size(), 1u);
    // Items keep their members in the order sent, z before b, and keep members the reader does not
    // know, since their meaning is judged later by kind.
    EXPECT_EQ(json::dump(raw.items[0]), R"({"kind":"burn_rate_law","item_id":"a","z":1,"b":2})");
}

struct Refused {
    std::string text;
    std::string error;  // the start of the reader's text
};

TEST(SuggestionFile, RefusesWhatBreaksTheRules) {
    // A missing field is reported at the end of its object, here column 36. In array form the
    // reported length is the position of the first required entry not given: three entries leave
    // the propellant absent at position 5, hence "invalid length 5". The revision 4294967296 is
    // 2^32, one more than a u32 holds. The 513 brackets are properly closed, so their depth alone
    // is refused.
    const Refused cases[] = {
        {R"({"format":"f","version":1,"id":"s1"})", "missing field `propellant` at line 1 column 36"},
        {with(R"("version":1.0)"), "invalid type: floating point `1.0`, expected u32"},
        {with(R"("version":-1)"), "invalid value: integer `-1`, expected u32"},
        {with(R"("version":"1")"), "invalid type: string \"1\", expected u32"},
        {R"({"format":"f","version":1,"id":"s1","propellant":{"revision":4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {with(R"("version":1,"values":[{"key":"k","value":null}])"), "invalid type: unit value, expected f64"},
        {with(R"("version":1,"values":[{"key":"k","value":"3"}])"), "invalid type: string \"3\", expected f64"},
        {with(R"("version":1,"values":[{"key":"k","value":3,"unit":null}])"),
         "invalid type: unit value, expected a string"},
        {with(R"("version":1,"values":[{"key":"k","key":"j","value":3}])"), "duplicate field `key`"},
        {with(R"("version":1,"id":"s2")"), "duplicate field `id`"},
        {with(R"("version":1,"from":null)"), "invalid type: unit value, expected struct From"},
        {with(R"("version":2,"values":[{"value":3}],"items":[])"), "missing field `key`"},
        {with(R"("version":1,"items":{})"), "invalid type: map, expected a sequence"},
        {with(R"("version":1)") + " x", "trailing"},
        {R"(["velmora.inbox-suggestion",1,"s1"])", "invalid length 5, expected struct RawSuggestion with 9 elements"},
        {with(R"("version":1,"values":[["",""]])"), "invalid length 2, expected struct SuggestedValue with 7 elements"},
        {std::string(100000, '['), "nest"},
        {std::string(513, '[') + std::string(513, ']'), "nest"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto got = read(c.text);
        // Only the first 80 characters are shown, because one of the texts is 100000 brackets
        // long.
        ASSERT_FALSE(got.has_value()) << c.text.substr(0, 80);
        const auto& error = got.error().message;
        // "trailing", "nest" and the empty text are markers and not expected wording. For these
        // cases it is enough that the error gives a position.
        if (c.error == "trailing" || c.error == "nest" || c.error.empty()) {
            EXPECT_NE(error.find(" at line "), std::string::npos) << error;
        } else {
            // A search backwards from position 0 can match only at the start, so this tests the
            // beginning of the message and leaves the position after it open.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text.substr(0, 80) << "\n  " << error;
        }
    }
}

TEST(SuggestionFile, ReadsTheArrayFormWithDefaultsLeftOut) {
    // Entries go by position, so the sender and the date have to be present to reach the
    // propellant at position 5 and the values at position 6. Whatever follows may be left off.
    // Within a value, the key is at position 1 and the number at position 2.
    const auto got = read(R"(["velmora.inbox-suggestion",1,"s1",{},"",{"id":"p"},[["","rho_p",1800.5]]])");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const auto& raw = got.value();
    EXPECT_EQ(raw.propellant.id, "p");
    ASSERT_EQ(raw.values.size(), 1u);
    EXPECT_EQ(raw.values[0].key, "rho_p");
    EXPECT_EQ(raw.values[0].value, 1800.5);
}

// Fills in what check_value judges and leaves the other texts empty. The default provenance is an
// accepted one, so a case that does not name it tests something else.
SuggestedValue value(std::string key, double number, std::string unit, std::string provenance = "measured") {
    return SuggestedValue{"", std::move(key), number, std::move(unit), std::move(provenance), "", ""};
}

struct ValueCase {
    // Holds the value as the reader would deliver it; an empty refusal beside it means the value
    // is accepted.
    SuggestedValue value;
    std::optional<Refusal> refusal;
};

TEST(CheckValue, JudgesAgainstTheBuiltInRegistryInOrder) {
    const auto registry = tavix_eb::fields::builtin_registry();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The order shows where a case breaks several rules. A burn-rate law sent as NaN, in furlongs
    // and as computed, is refused for its key; a NaN density in a wrong unit is refused for not
    // being a number; a density of 0 is impossible before it is implausible. The plausible range
    // includes both ends, so 800 and 2500 pass and the next double on either side does not.
    // Numbers in the texts are written in plain decimals, 0.0000001 and not 1e-7.
    const ValueCase cases[] = {
        {value("rho_p", 1700, "kg/m3"), std::nullopt},
        {value("zz", 1, ""), Refusal{"unknown_key", "Ombrel has no field called zz."}},
        {value("T_initial", 290, "K"),
         Refusal{"run_condition",
                 "Grain temperature at firing belongs to a firing, not to the propellant. It is set when you "
                 "predict, in Brakel, and recorded per test in Oskul."}},
        {value("lambda_gas", 0.1, "W/(m K)"),
         Refusal{"unknown_key",
                 "Gas thermal conductivity is worked out, not entered, so there is nothing to suggest."}},
        {value("P", 5e6, "Pa"),
         Refusal{"unknown_key", "Chamber pressure is worked out, not entered, so there is nothing to suggest."}},
        {value("burn_rate_law", nan, "furlongs", "computed"),
         Refusal{"unknown_key",
                 "Burn-rate law is not a single number, so it cannot be suggested as one. Fit or "
                 "enter it in Ombrel."}},
        {value("particles", 1e-5, "m"),
         Refusal{"unknown_key",
                 "Particle size per ingredient line is not a single number, so it cannot be "
                 "suggested as one. Fit or enter it in Ombrel."}},
        {value("rho_p", nan, "lb/in3"), Refusal{"outside_physical", "The value is not a number."}},
        {value("T_flame", 2500, "C"),
         Refusal{"wrong_unit",
                 "Sent in \"C\"; Ombrel takes Flame temperature only in \"K\". It is not converted, "
                 "because a silent conversion is how a temperature in Celsius ends up stored as "
                 "kelvin."}},
        {value("rho_p", 1700, "kg/m3", "computed"),
         Refusal{"not_allowed_provenance",
                 "\"computed\" is not a provenance a suggested value can carry: only measured, literature or "
                 "estimated."}},
        {value("rho_p", 1700, "kg/m3", "fitted"),
         Refusal{"not_allowed_provenance",
                 "\"fitted\" is not a provenance a suggested value can carry: only measured, literature or "
                 "estimated."}},
        {value("rho_p", 0, "kg/m3", "literature"),
         Refusal{"outside_physical", "0 kg/m3 is physically impossible for Propellant density."}},
        // min_exclusive -1e-300 lets 0 through, as a min of 0 would.
        {value("surface_roughness_m", 0, "m", "estimated"), std::nullopt},
        {value("rho_p", 800, "kg/m3"), std::nullopt},
        {value("rho_p", 2500, "kg/m3"), std::nullopt},
        {value("rho_p", std::nextafter(800.0, 0.0), "kg/m3"),
         Refusal{"outside_plausible",
                 "799.9999999999999 kg/m3 is outside the plausible range for Propellant "
                 "density, 800 to 2500."}},
        {value("rho_p", std::nextafter(2500.0, 1e9), "kg/m3"),
         Refusal{"outside_plausible",
                 "2500.0000000000005 kg/m3 is outside the plausible range for Propellant "
                 "density, 800 to 2500."}},
        {value("mu_gas", 1e-7, "Pa s"),
         Refusal{"outside_plausible",
                 "0.0000001 Pa s is outside the plausible range for Gas viscosity at chamber "
                 "temperature, 0.00001 to 0.0005."}},
    };
    for (const auto& c : cases) {
        // Compares code and text together, so a change of wording fails here as well as a change
        // of rule.
        EXPECT_EQ(check_value(registry.fields, c.value), c.refusal) << c.value.key << " " << c.value.value;
    }
}

TEST(CheckValue, BoundsAndRangesAsAFieldStatesThem) {
    // A copy of the registry, so the limits changed below affect this test only.
    auto registry = tavix_eb::fields::builtin_registry();
    // Changes the first field in place, which has to be rho_p, because the values below are looked
    // up by that key.
    auto& field = registry.fields.front();  // rho_p
    // Clears the built-in physical bounds first, so that only the minimum set next applies. A
    // leftover exclusive minimum would refuse the 0 tried below.
    field.limits.physical = {};
    field.limits.physical.min = 0.0;
    field.limits.plausible = json::Value::parse("[800, 2500, 3000]");
    // min 0 takes 0, and a plausible entry that is not two numbers is no range.
    EXPECT_EQ(check_value(registry.fields, value("rho_p", 0, "kg/m3")), std::nullopt);
    // With no usable plausible range and no maximum set, even 1e9 is accepted.
    EXPECT_EQ(check_value(registry.fields, value("rho_p", 1e9, "kg/m3")), std::nullopt);
    // An exclusive maximum refuses the bound itself, so exactly 5000 is already too much.
    field.limits.physical.max_exclusive = 5000.0;
    EXPECT_EQ(check_value(registry.fields, value("rho_p", 5000, "kg/m3"))->code, "outside_physical");
}

json::Value item(const char* text) {
    return json::Value::parse(text);
}

struct ItemCase {
    // The kind is passed beside the item and not read from it, so the JSON of these cases does not
    // repeat it.
    std::string kind;
    json::Value item;
    std::optional<Refusal> refusal;
};

TEST(CheckItem, JudgesEachKindInOrder) {
    const std::string unstable =
        " A propellant with n at or above 1 burns unstably in a motor, and below 0 is not a "
        "base-rate law.";
    const std::string no_basis_law =
        "The law it was fitted against does not state a, n and the reference pressure, "
        "so it cannot be compared with this recipe's.";
    const Refusal measured_fit{"not_allowed_provenance",
                               "\"measured\" is not a provenance a fit can carry: it is fitted, or the weakest of "
                               "its firings (synthetic, fictitious, estimated)."};
    // The basis names propellant vmp_1, the same id that the loop below passes as the receiving
    // propellant, so cases using it get past the propellant check.
    const char* basis = R"("basis":{"propellant":{"id":"vmp_1"},"law":{"a_mm_s":5,"n":0.4,"p_ref_Pa":1e6}})";
    // Builds a calibration that passes every check. The extra text goes in just before the closing
    // brace, so it must be empty or begin with a comma.
    const auto calibration = [&](const std::string& rest) {
        return item(("{\"provenance\":\"fitted\",\"method\":\"M\",\"params\":{\"k\":1}," + std::string(basis) +
                     ",\"calibration\":{\"window\":\"whole_burn\",\"metric\":\"log_pressure\"}" + rest + "}")
                        .c_str());
    };
    // Provenance is judged before the kind: a measured thrust_curve is refused for being measured,
    // a fitted one for being unknown. In a law, n may be 0 but not 1, and a burn rate of 0 is
    // refused before an n of 1 is. A reversed pressure range is malformed, while one given as text
    // is passed over. Batch b1 listed twice counts as one batch. A basis for another propellant is
    // refused before its broken law is looked at.
    const ItemCase cases[] = {
        {"burn_rate_law", item(R"({"provenance":"measured","law":{"a_mm_s":5,"n":0.4,"p_ref_Pa":1e6}})"), measured_fit},
        {"burn_rate_law", item(R"({"provenance":"fitted","law":{"a_mm_s":5,"n":1,"p_ref_Pa":1e6}})"),
         Refusal{"outside_plausible", "The law has a pressure exponent of 1." + unstable}},
        {"burn_rate_law", item(R"({"provenance":"synthetic","law":{"a_mm_s":5,"n":0,"p_ref_Pa":1e6}})"), std::nullopt},
        {"burn_rate_law", item(R"({"provenance":"fitted","law":{"a_mm_s":0,"n":1,"p_ref_Pa":1e6}})"),
         Refusal{"outside_physical", "The law has a burn rate or reference pressure of zero or less."}},
        {"burn_rate_law", item(R"({"provenance":"fitted"})"), Refusal{"malformed", "It carries no law."}},
        {"burn_rate_law",
         item(R"({"provenance":"fitted","law":{"a_mm_s":5,"n":0.4,"p_ref_Pa":1e6,"valid_Pa":[7e6,1e6]}})"),
         Refusal{"malformed", "Its valid pressure range is not two pressures, low then high."}},
        {"burn_rate_law",
         item(R"({"provenance":"fitted","law":{"a_mm_s":5,"n":0.4,"p_ref_Pa":1e6,"valid_Pa":"1-7 MPa"}})"),
         std::nullopt},
        {"burn_rate_law", item(R"({"provenance":"fitted","law":{"a_mm_s":5,"n":0.4,"p_ref_Pa":1e6},
                  "batches":[{"id":"b1"},{"id":"b1","revision":2},{"name":"x"}]})"),
         std::nullopt},
        {"burn_rate_law",
         item(
             R"({"provenance":"fitted","law":{"a_mm_s":5,"n":0.4,"p_ref_Pa":1e6},"batches":[{"id":"b1"},{"id":"b2"}]})"),
         Refusal{"mixed_batches",
                 "Its firings come from 2 different batches. A fit describes one mix, so its "
                 "firings must all be from one batch."}},
        {"erosive_calibration", calibration(""), std::nullopt},
        {"erosive_calibration", item(R"({"provenance":"fitted","method":"M","params":{}})"),
         Refusal{"malformed", "Its constants are missing or not all numbers."}},
        {"erosive_calibration", item(R"({"provenance":"fitted","params":{"k":1}})"),
         Refusal{"malformed", "It does not say which method the constants are for."}},
        {"erosive_calibration", item(R"({"provenance":"fitted","method":"M","params":{"k":1}})"),
         Refusal{"malformed",
                 "It does not say which burn-rate law the constants were fitted against, so they could "
                 "not be trusted later."}},
        {"erosive_calibration",
         item(R"({"provenance":"fitted","method":"M","params":{"k":1},"basis":{"propellant":{"id":"vmp_2"},"law":7}})"),
         Refusal{"wrong_propellant", "It was worked out for propellant vmp_2, not this one."}},
        {"erosive_calibration",
         item(R"({"provenance":"fitted","method":"M","params":{"k":1},"basis":{"propellant":{"id":"vmp_1"}}})"),
         Refusal{"malformed", no_basis_law}},
        {"erosive_calibration",
         item((std::string(R"({"provenance":"fitted","method":"M","params":{"k":1},)") + basis + "}").c_str()),
         Refusal{"malformed", "Its calibration record does not name a known window and metric."}},
        {"validation",
         item((std::string(R"({"provenance":"fitted","method":"M",)") + basis +
               R"(,"validation":[{"test_id":"t","predicted_peak_Pa":1,"measured_peak_Pa":2}]})")
                  .c_str()),
         std::nullopt},
        {"validation",
         item((std::string(R"({"provenance":"fitted","method":"M",)") + basis +
               R"(,"validation":[{"test_id":"","predicted_peak_Pa":1,"measured_peak_Pa":2}]})")
                  .c_str()),
         Refusal{"malformed", "Its validation has no firings, or a firing without a predicted and measured peak."}},
        {"validation", item(R"({"provenance":"fitted","method":"M"})"),
         Refusal{"malformed", "It does not say which burn-rate law the prediction used."}},
        {"thrust_curve", item(R"({"provenance":"fitted"})"),
         Refusal{"unknown_kind", "This Ombrel does not know what a \"thrust_curve\" item is. A newer Ombrel may."}},
        {"thrust_curve", item(R"({"provenance":"measured"})"), measured_fit},
        {"", item(R"({"provenance":7})"),
         Refusal{"not_allowed_provenance",
                 "\"\" is not a provenance a fit can carry: it is fitted, or the weakest of its firings (synthetic, "
                 "fictitious, estimated)."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_item(c.kind, c.item, "vmp_1"), c.refusal) << c.kind << " " << json::dump(c.item);
    }
    // The same complete record that passes for vmp_1 is refused for vmp_2, so the propellant alone
    // decides. The extra member x plays no part.
    EXPECT_EQ(check_item("erosive_calibration", calibration(",\"x\":0"), "vmp_2")->code, "wrong_propellant");
}

TEST(ItemLabel, NamesEachKind) {
    // The law's own label is added after a colon only when it is not empty, so the next case ends
    // without a stray colon.
    EXPECT_EQ(item_label("burn_rate_law", item(R"({"law":{"label":"Stand 3"}})")), "Burn-rate law: Stand 3");
    EXPECT_EQ(item_label("burn_rate_law", item(R"({"law":{"label":""}})")), "Burn-rate law");
    EXPECT_EQ(item_label("erosive_calibration", item(R"({"method":"LR"})")), "Erosive constants for LR");
    // A method that is not text reads as empty, and the label is still built around it.
    EXPECT_EQ(item_label("validation", item(R"({"method":5})")), "Validation of ");
    // An unknown kind is its own label, so an item this program cannot judge can still be named.
    EXPECT_EQ(item_label("thrust_curve", item("{}")), "thrust_curve");
    EXPECT_EQ(item_label("", item("{}")), "");
}

TEST(PlainId, OneToFortySafeCharacters) {
    // Forty characters is the longest id taken, and 41 is refused below.
    EXPECT_TRUE(plain_id(std::string(40, 'a')));
    EXPECT_TRUE(plain_id("A-z_9"));
    EXPECT_FALSE(plain_id(std::string(41, 'a')));
    EXPECT_FALSE(plain_id(""));
    EXPECT_FALSE(plain_id("a b"));
    // An accented letter in UTF-8: both bytes lie outside ASCII, so neither is among the
    // characters allowed.
    EXPECT_FALSE(plain_id("\xc3\xa9"));
}

TEST(BatchIds, DistinctTextIdsSorted) {
    // The second b is dropped, the number 3 and the bare text "c" give no id, and the rest comes
    // back sorted instead of in the order sent. The rule against mixed batches counts batches in
    // the same way.
    EXPECT_EQ(batch_ids(item(R"([{"id":"b"},{"id":"a"},{"id":"b"},{"id":3},"c"])")),
              (std::vector<std::string>{"a", "b"}));
    // A batch object that is not inside an array gives no ids and no error.
    EXPECT_TRUE(batch_ids(item(R"({"id":"a"})")).empty());
}

}  // namespace
