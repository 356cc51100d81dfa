/*
 * Pins how field records and the registry that lists them are read from JSON, refused and written
 * back. Most cases parse a text first and hand the value to read_field_def or read_registry;
 * others give raw text to read_registry_text, which words a fault the same way but adds its line
 * and column. Accepted input is judged through the JSON that to_json writes, refused input through
 * the exact message. The tests share no state, so their order does not matter.
 */
#include "tavix_eb/fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = tavix_core::json;
using namespace tavix_eb::fields;

// Gives the error message of a refused read and an empty string for an accepted one, so a table
// can hold both outcomes in one column. Comparing with "" before the value is used also prints the
// reader's own message when a read fails unexpectedly.
template <typename T>
std::string refusal(const tavix_core::Result<T>& read) {
    if (!read) return read.error().message;
    return "";
}

// Takes the parsed value without checking the result, so the text must be valid JSON. Malformed
// text belongs in the read_registry_text cases, where the refusal itself is examined.
json::Value parse(std::string_view text) {
    return json::parse_document(text)->value;
}

// With just the two required members given, the other fifteen show their defaults. Nothing is left
// out on writing: empty strings and lists, nulls and the nested owner and limits all appear, in a
// fixed order that the string comparison pins.
TEST(FieldRegistry, AFieldOfKeyAndRoleIsWrittenWithAllSeventeenMembers) {
    const auto read = read_field_def(parse(R"({"key": "x", "role": "propellant"})"));
    ASSERT_EQ(refusal(read), "");
    EXPECT_EQ(json::dump(to_json(*read)),
              R"({"key":"x","label":"","symbol":"","unit_si":"","display_units":[],)"
              R"("owner":{"app":"","screen":"","field":""},"role":"propellant","derived_from":[],"components":[],)"
              R"("optional":false,"default":null,"limits":{"physical":{"min":null,"max":null,"min_exclusive":null,)"
              R"("max_exclusive":null,"min_exclusive_ref":null,"max_exclusive_ref":null},"plausible":null,)"
              R"("typical_by_class":null,"guidance":false,"caution_above":null,"warn_when":null},)"
              R"("acceptable_for_met":[],"estimators":[],"help_id":"","figures":[],"sensitivity":""})");
}

// Two kinds of number pass through one record. Raw members such as default, plausible and
// typical_by_class come out as they went in, 800 as 800 and 1.9e3 as 1900.0, while min_exclusive
// and caution_above are held as floats, so 0 becomes 0.0 and 5 becomes 5.0. The role given as
// {"derived": null} is written in its short form, the plain string.
TEST(FieldRegistry, RawMembersKeepTheirNumberKindAndFloatMembersBecomeFloats) {
    const std::string text = R"({"key": "rho_p", "label": "Propellant density", "symbol": "ρp", "unit_si": "kg/m3",
        "display_units": ["kg/m3", "g/cm3"], "owner": {"app": "Ombrel", "screen": "Formulation › Erosive Burning",
        "field": "Base › Propellant density"}, "role": {"derived": null}, "derived_from": ["a"], "optional": true,
        "default": 0, "limits": {"physical": {"min_exclusive": 0, "max_exclusive_ref": "T_flame"},
        "plausible": [800, 2500], "typical_by_class": {"kn_sugar": {"low": 1700, "high": 1.9e3}},
        "guidance": true, "caution_above": 5, "warn_when": "always", "unknown": [1]},
        "acceptable_for_met": ["measured"], "estimators": ["theoretical_95pc"], "help_id": "fields/rho_p",
        "figures": ["F11"], "sensitivity": "Weak", "schema": "velmora.eb/2"})";
    const auto read = read_field_def(parse(text));
    ASSERT_EQ(refusal(read), "");
    const FieldDef& field = *read;
    const std::string written = json::dump(to_json(field));
    // The parts are searched as substrings, so each carries its member name. The comma after
    // "default":0 matters: without it the search would also accept 0.0.
    for (const char* part :
         {R"("plausible":[800,2500])", R"("min_exclusive":0.0)", R"("caution_above":5.0)", R"("default":0,)",
          R"("typical_by_class":{"kn_sugar":{"low":1700,"high":1900.0}})", R"("role":"derived")", R"("symbol":"ρp")",
          R"("screen":"Formulation › Erosive Burning")"}) {
        EXPECT_NE(written.find(part), std::string::npos) << part << " in " << written;
    }
    // Members the record does not know are accepted on reading, both inside limits and at the top
    // level, and are dropped rather than carried through to the output.
    EXPECT_EQ(written.find("unknown"), std::string::npos);
    EXPECT_EQ(written.find("schema"), std::string::npos);
    // What the writer emits reads back to an equal record and the same text.
    const auto again = read_field_def(json::parse_document(written)->root());
    ASSERT_EQ(refusal(again), "");
    EXPECT_EQ(again.value(), field);
    // The text is compared as well as the record, so a raw number that changed kind on the second
    // pass, 800 to 800.0 say, shows up here.
    EXPECT_EQ(json::dump(to_json(again.value())), written);
}

TEST(FieldRegistry, ValueFaultsAreWordedAsTheJsonReader) {
    // An empty message means the document is accepted: version 4294967295 is the largest u32 and
    // passes, one more is refused, and so is 1.0 although it is whole. A null is not the same as
    // an absent member: leaving label out gives "", but label null is refused. A record may also
    // be an array in member order, and the length in the message is then the zero-based place of
    // the first required member that is absent. Five elements thus report 6, the place of role,
    // and an empty array reports 0, the place of key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"version": 1.0, "fields": []})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"version": -1, "fields": []})", "invalid value: integer `-1`, expected u32"},
        {R"({"version": 4294967296, "fields": []})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"version": 4294967295, "fields": []})", ""},
        {R"({"fields": [{"key": "x", "role": 3}]})", "invalid type: integer `3`, expected string or map"},
        {R"({"fields": [{"key": "x", "role": "Base"}]})",
         "unknown variant `Base`, expected one of `base`, `propellant`, `derived`, `run_condition`, "
         "`computed_at_prediction`"},
        {R"({"fields": [{"key": "x", "role": {"base": 1}}]})", "invalid type: integer `1`, expected unit"},
        {R"({"fields": [{"key": "x", "role": {}}]})", "invalid value: map, expected map with a single key"},
        {R"({"fields": [{"key": "x"}]})", "missing field `role`"},
        {R"({"fields": [{"role": "base"}]})", "missing field `key`"},
        {R"({"fields": [{"key": "x", "role": "base", "label": null}]})", "invalid type: unit value, expected a string"},
        {R"({"fields": [{"key": "x", "role": "base", "optional": null}]})",
         "invalid type: unit value, expected a boolean"},
        {R"({"fields": [{"key": "x", "role": "base", "figures": "F1"}]})",
         "invalid type: string \"F1\", expected a sequence"},
        {R"({"fields": [{"key": "x", "role": "base", "owner": 1}]})",
         "invalid type: integer `1`, expected struct Owner"},
        {R"({"fields": [{"key": "x", "role": "base", "limits": {"physical": {"min": "0"}}}]})",
         "invalid type: string \"0\", expected f64"},
        {R"({"fields": [{"key": "x", "role": "base", "limits": true}]})",
         "invalid type: boolean `true`, expected struct Limits"},
        {R"({"fields": [["x", "", "", "", [], {}]]})", "invalid length 6, expected struct FieldDef with 17 elements"},
        {R"({"fields": [["x", "", "", "", []]]})", "invalid length 6, expected struct FieldDef with 17 elements"},
        {R"({"fields": [[]]})", "invalid length 0, expected struct FieldDef with 17 elements"},
        {R"({"fields": [["x", "", "", "", [], {}, "base"]]})", ""},
        {R"(["f", 1, "g", "s", "n", {}])", "invalid length 6, expected struct FieldRegistry with 7 elements"},
        {R"({"fields": {}})", "invalid type: map, expected a sequence"},
        {R"({"classes": {"ap_composite": 1}, "fields": []})", "invalid type: integer `1`, expected a string"},
        {R"({"classes": [], "fields": []})", "invalid type: sequence, expected a map"},
        {R"({"fields": null})", "invalid type: unit value, expected a sequence"},
        {R"("fields")", "invalid type: string \"fields\", expected struct FieldRegistry"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(refusal(read_registry(parse(text))), expected) << text;
}

// Columns count from 1 and point at the last character of the offending token. In the 1.0 case the
// number fills columns 13 to 15, so 15 is reported; for "Base" it is the closing quote at column
// 17. A missing member is reported at the closing brace, column 2 of {}.
TEST(FieldRegistry, FromTextEveryFaultEndsWithItsLineAndColumn) {
    // rfind gives the zero-based start of the second label; adding 5 reaches its closing quote and
    // 1 more turns that into a column.
    const std::string twice = R"({"fields": [{"key": "x", "label": "a", "role": "base", "label": "b"}]})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "missing field `fields` at line 1 column 2"},
        {twice, "duplicate field `label` at line 1 column " + std::to_string(twice.rfind("label") + 6)},
        {"{\"fields\": [\n  {\"key\": \"x\",\n   \"role\": \"Base\"}]}",
         "unknown variant `Base`, expected one of `base`, `propellant`, `derived`, `run_condition`, "
         "`computed_at_prediction` at line 3 column 17"},
        {"{\"version\": 1.0,\n \"fields\": []}",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 15"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(refusal(read_registry_text(text)), expected) << text;

    // Text that is not one JSON value fails cleanly with its place.
    for (const std::string& text : {std::string("\xEF\xBB\xBF{\"fields\": []}"), std::string("{\"fields\": []} x"),
                                    std::string(10000, '['), std::string()}) {
        // The inputs are a byte order mark before the object, text after it, ten thousand open
        // brackets and nothing at all. Just the place is checked, not the wording. The brackets
        // guard against a parser that recurses without a depth limit and runs out of stack.
        const std::string error = refusal(read_registry_text(text));
        EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
    }
}

TEST(FieldRegistry, TheRegistryReadsWithDefaultsAndWritesClassesInKeyOrder) {
    const auto empty = read_registry_text(R"({"fields": [], "schema": "velmora.eb/2"})");
    ASSERT_EQ(refusal(empty), "");
    // The fields list is the one required member of a registry; the other six are written with
    // their defaults, and the unknown schema is dropped.
    EXPECT_EQ(json::dump(to_json(empty.value())),
              R"({"format":"","version":0,"generator":"","status":"","notice":"","classes":{},"fields":[]})");

    // A map keeps the later of two values of one key.
    const auto classes =
        read_registry_text(R"({"classes": {"b": "x", "a": "y", "b": "z"}, "fields": [], "format": "f", "version": 7})");
    ASSERT_EQ(refusal(classes), "");
    // Key b is given as x and then z, so z stays, and a is written first although it was read
    // second. This differs from a repeated member of a record, which is refused as a duplicate.
    EXPECT_EQ(json::dump(to_json(classes.value())),
              R"({"format":"f","version":7,"generator":"","status":"","notice":"","classes":{"a":"y","b":"z"},)"
              R"("fields":[]})");
}

// The raw member is kept whatever its shape, and the plausible() accessor decides whether it is a
// usable pair. The order of the two numbers is not checked, so [5, 1] gives 5 and 1, and integers
// up to the largest unsigned 64-bit value are converted to double.
TEST(FieldRegistry, PlausibleIsAPairOfExactlyTwoNumbers) {
    const std::vector<std::pair<std::string, std::optional<std::pair<double, double>>>> cases = {
        {"[800.0, 2500.0]", std::pair{800.0, 2500.0}},
        {"[800, 2500]", std::pair{800.0, 2500.0}},
        {"[5, 1]", std::pair{5.0, 1.0}},
        {"[-1e-300, 18446744073709551615]", std::pair{-1e-300, 18446744073709551615.0}},
        {"[1, 2, 3]", std::nullopt},
        {"[1]", std::nullopt},
        {R"(["1", 2])", std::nullopt},
        {R"({"low": 1})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [plausible, expected] : cases) {
        const auto read =
            read_field_def(parse(R"({"key": "x", "role": "base", "limits": {"plausible": )" + plausible + "}}"));
        // A wrong shape is not a refusal: [1, 2, 3] or a map still reads, and merely yields no
        // pair.
        ASSERT_EQ(refusal(read), "") << plausible;
        EXPECT_EQ(read->plausible(), expected) << plausible;
    }
    EXPECT_FALSE((read_field_def(parse(R"({"key": "x", "role": "base"})"))).value().plausible());
}

}  // namespace
