/*
 * Checks how provenances, sources, quantities and property maps are read from JSON, refused with
 * exact messages, and written back. Most tests are tables that pair an input with its rewritten
 * text or its error, and the refusal helper reduces both outcomes to one string. Reading from text
 * through json::read_document adds the line and column to a message, while reading from a parsed
 * value gives the message alone. The written form leaves out empty optional members, and
 * quantities are also read back to show that nothing is lost by that.
 */
#include "tavix_eb/provenance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = tavix_core::json;
using namespace tavix_eb::provenance;

// Gives "" for a read that succeeded, so a table row with an empty error demands success and needs
// no separate flag.
template <typename T>
std::string refusal(const tavix_core::Result<T>& read) {
    if (!read) return read.error().message;
    return "";
}

// The text must be valid JSON, because the parse result is used without a check. Errors from
// readers fed this way carry no position.
json::Value parse(std::string_view text) {
    return json::parse_document(text)->value;
}

// The weakest is the one latest in the order measured, fitted, computed, literature, estimated,
// synthetic, fictitious, wherever it stands in the input: the first case finds Literature in the
// middle. An empty set has no weakest, so the result holds no value.
TEST(Provenance, TheWeakestOfASetStandsLatest) {
    using P = Provenance;
    EXPECT_EQ(weakest(std::vector{P::Computed, P::Literature, P::Measured}), P::Literature);
    EXPECT_EQ(weakest(std::vector{P::Estimated, P::Synthetic}), P::Synthetic);
    EXPECT_EQ(weakest(std::vector{P::Measured, P::Fictitious}), P::Fictitious);
    EXPECT_FALSE(weakest(std::vector<P>{}).has_value());
}

// Names are case-sensitive, and the object form needs exactly one key whose value is null:
// {"measured": 1} fails on the 1, while {} and two keys fail on the count.
TEST(Provenance, EnumerationsReadFromTheirNameOrAOneKeyObject) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("measured")", ""},
        {R"({"fictitious": null})", ""},
        {R"("Measured")",
         "unknown variant `Measured`, expected one of `measured`, `fitted`, `computed`, `literature`, `estimated`, "
         "`synthetic`, `fictitious`"},
        {R"({"measured": 1})", "invalid type: integer `1`, expected unit"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"measured": null, "fitted": null})", "invalid value: map, expected map with a single key"},
        {R"(7)", "invalid type: integer `7`, expected string or map"},
        {R"(null)", "invalid type: unit value, expected string or map"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(refusal(read_provenance(parse(text))), expected) << text;
    EXPECT_EQ(read_provenance(parse(R"({"fictitious": null})")).value(), Provenance::Fictitious);
    EXPECT_EQ(refusal(json::read_document(R"("fixture")", read_source_kind)), "");
    // The position is that of the last character read: "book" with its quotes is six characters
    // long, hence column 6.
    EXPECT_EQ(refusal(json::read_document(R"("book")", read_source_kind)),
              "unknown variant `book`, expected one of `calculation`, `citation`, `test`, `user`, `fixture` at line 1 "
              "column 6");
}

// A source is an object, or an array in the order kind, ref, note. Only the kind is required: a
// missing ref is written as "", an empty note is left out and the unknown "label" is dropped. A
// ref of null is refused instead of being taken as missing, and a repeated key is refused at its
// second appearance, column 23 in that row.
TEST(Provenance, SourcesReadAndWriteBackAsPublished) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {R"({"kind": "test"})", R"({"kind":"test","ref":""})", ""},
        {R"({"kind": "user", "ref": "r", "label": "x"})", R"({"kind":"user","ref":"r"})", ""},
        {R"({"kind": "citation", "ref": "Smith 1999", "note": "p. 4"})",
         R"({"kind":"citation","ref":"Smith 1999","note":"p. 4"})", ""},
        {R"(["fixture", "", "n"])", R"({"kind":"fixture","ref":"","note":"n"})", ""},
        {R"({"kind": "citation", "ref": null})", "", "invalid type: unit value, expected a string at line 1 column 32"},
        {R"({"ref": "x"})", "", "missing field `kind` at line 1 column 12"},
        {R"({"kind": "test", "kind": "user"})", "", "duplicate field `kind` at line 1 column 23"},
        {R"([])", "", "invalid length 0, expected struct Source with 3 elements at line 1 column 2"},
        {R"(["user", "", "", ""])", "", "invalid length 4, expected fewer elements in array at line 1 column 20"},
        {R"("user")", "", "invalid type: string \"user\", expected struct Source at line 1 column 6"},
    };
    for (const auto& [text, written, error] : cases) {
        const auto read = json::read_document(text, read_source);
        EXPECT_EQ(refusal(read), error) << text;
        // The result can be dereferenced only when the read succeeded.
        if (error.empty()) {
            EXPECT_EQ(json::dump(to_json(*read)), written) << text;
        }
    }
    json::Value entry = json::Value::object();
    put_provenance(entry, Provenance::Literature);
    put_source(entry, Source{SourceKind::Test, "T-7", ""});
    EXPECT_EQ(
        json::dump_pretty(entry),
        "{\n  \"provenance\": \"literature\",\n  \"source\": {\n    \"kind\": \"test\",\n    \"ref\": \"T-7\"\n  }\n}");
}

// Null is not treated alike everywhere: "computed": null reads as absent, but "updated": null is
// refused. The array form lists value, unit, provenance, source, updated, computed and estimate,
// and its empty "updated" is left out again on writing. Numbers come back as floating point, so
// 1700 becomes 1700.0. An empty ingredient list is dropped, while "every_ingredient_cited": false
// is kept.
TEST(Provenance, QuantitiesKeepOnlyWhatTheyHold) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {R"({"value": 1700, "unit": "kg/m3", "provenance": "measured", "source": {"kind": "test"}})",
         R"({"value":1700.0,"unit":"kg/m3","provenance":"measured","source":{"kind":"test","ref":""}})", ""},
        {R"({"value": 1.5, "unit": "-", "provenance": "estimated", "source": {"kind": "calculation"},
             "updated": "2024-05-01T10:00:00.000Z", "computed": null,
             "estimate": {"method": "eucken", "uncited_ingredients": [], "mass_coverage": 1}})",
         R"({"value":1.5,"unit":"-","provenance":"estimated","source":{"kind":"calculation","ref":""},)"
         R"("updated":"2024-05-01T10:00:00.000Z","estimate":{"method":"eucken","mass_coverage":1.0}})",
         ""},
        {R"([2, "K", "literature", ["citation", "c"], "", 3, {"method": "m", "every_ingredient_cited": false,
             "uncited_ingredients": ["AP"], "ingredients_without_a_value": ["X"], "at_temperature_K": 300}])",
         R"({"value":2.0,"unit":"K","provenance":"literature","source":{"kind":"citation","ref":"c"},"computed":3.0,)"
         R"("estimate":{"method":"m","at_temperature_K":300.0,"every_ingredient_cited":false,)"
         R"("uncited_ingredients":["AP"],"ingredients_without_a_value":["X"]}})",
         ""},
        {R"({"value": "1700", "unit": "kg/m3"})", "", "invalid type: string \"1700\", expected f64"},
        {R"({"unit": "kg/m3", "provenance": "measured"})", "", "missing field `value`"},
        {R"({"value": 1, "unit": "kg/m3", "source": {"kind": "test"}})", "", "missing field `provenance`"},
        {R"({"value": 1, "unit": "m", "provenance": "fitted", "source": {"kind": "test"}, "estimate": {}})", "",
         "missing field `method`"},
        {R"({"value": 1, "unit": "m", "provenance": "fitted", "source": {"kind": "test"}, "updated": null})", "",
         "invalid type: unit value, expected a string"},
        {R"([1, "m", "fitted"])", "", "invalid length 3, expected struct Quantity with 7 elements"},
        {R"({"value": 1, "unit": "m", "provenance": "fitted", "source": {"kind": "test"}, "estimate": 3})", "",
         "invalid type: integer `3`, expected struct EstimateDetail"},
    };
    for (const auto& [text, written, error] : cases) {
        const auto read = read_quantity(parse(text));
        EXPECT_EQ(refusal(read), error) << text;
        if (!error.empty()) continue;
        const Quantity& quantity = *read;
        EXPECT_EQ(json::dump(to_json(quantity)), written) << text;
        // A copy is whole: changing it leaves the original as it was.
        Quantity copy = quantity;
        // The nested list and the source text are the parts changed here; a copy that shared them
        // would alter the second dump of the original.
        if (copy.estimate) copy.estimate->uncited_ingredients.push_back("changed");
        copy.source.ref += "changed";
        EXPECT_EQ(json::dump(to_json(quantity)), written) << text;
        // Holds even where members were left out on writing, because a missing one reads back as
        // the same empty value.
        EXPECT_EQ(read_quantity(to_json(quantity)).value(), quantity) << text;
    }
}

TEST(Provenance, PropertiesAreWrittenInByteOrderOfTheirKeys) {
    // The literal needs its own delimiter, json, because the unit J/(kg K) is followed by a quote,
    // and that pair of characters would end a plain raw string. The keys stand out of order on
    // purpose for the check below.
    const auto read = read_properties(parse(R"json({
        "rho_p": {"value": 1800, "unit": "kg/m3", "provenance": "measured", "source": {"kind": "test"}},
        "Pr": {"value": 0.7, "unit": "-", "provenance": "computed", "source": {"kind": "calculation"}},
        "c_solid": {"value": 1200, "unit": "J/(kg K)", "provenance": "estimated", "source": {"kind": "user"}}})json"));
    ASSERT_EQ(refusal(read), "");
    std::vector<std::string> keys;
    const json::Value written = to_json(*read);
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // Capitals sort before small letters in byte order, so Pr comes ahead of c_solid.
    EXPECT_EQ(keys, (std::vector<std::string>{"Pr", "c_solid", "rho_p"}));
    // The error of a single quantity is passed on as it is, without the name of the property it
    // belongs to.
    EXPECT_EQ(refusal(read_properties(parse(R"({"rho_p": {"unit": "kg/m3"}})"))), "missing field `value`");
    EXPECT_EQ(refusal(read_properties(parse("[]"))), "invalid type: sequence, expected a map");
}

}  // namespace
