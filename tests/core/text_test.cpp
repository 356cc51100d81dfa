/*
 * Pins down the exact characters that the text helpers and the JSON writers produce. The Text
 * tests cover number formatting, quoting, the replacement of bytes that are not UTF-8, and
 * comparison without regard to ASCII case. The Json tests compare whole output strings, and use
 * dump as the yardstick for the two streaming writers. Most expected strings are written out by
 * hand, so any change of format shows up here as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/text.hpp"

namespace {

using namespace tavix_core;

// The result has the fewest digits that still read back as the same double, and a whole number has
// no fraction: 1.0 gives "1". The JSON writer differs and writes 1.0.
TEST(Text, ShortestRoundTripForms) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e300, "1e+300"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.0, "100"},
        {std::nan(""), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(text::shortest(value), expected);
}

TEST(Text, FixedRoundsOnTheExactBinaryValueAsPrintfDoes) {
    EXPECT_EQ(text::fixed(2.675, 2), "2.67");  // 2.67499999... in binary
    EXPECT_EQ(text::fixed(0.125, 2), "0.12");  // exact tie goes to even
    // The value rounds to zero but keeps its minus sign, as printf does.
    EXPECT_EQ(text::fixed(-0.0004, 3), "-0.000");
    EXPECT_EQ(text::fixed(6.8947572932, 6), "6.894757");
    EXPECT_EQ(text::fixed(1e20, 1), "100000000000000000000.0");
}

TEST(Text, DebugQuoteEscapesLikeAMessageShowsIt) {
    EXPECT_EQ(text::debug_quote(""), "\"\"");
    EXPECT_EQ(text::debug_quote("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
    // A control character without a short escape is written as its hexadecimal code in braces,
    // while the UTF-8 text on the next line passes through unescaped.
    EXPECT_EQ(text::debug_quote(std::string("x\x1b", 2)), "\"x\\u{1b}\"");
    EXPECT_EQ(text::debug_quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    const std::vector<std::size_t> indexes{1, 2};
    EXPECT_EQ(text::index_list(indexes), "[1, 2]");
    EXPECT_EQ(text::index_list({}), "[]");
}

TEST(Text, StandInTakesTheColumnOfEachByteThatIsNotUtf8AndOnlyThose) {
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"CAF\xC9 FUEL", "CAF? FUEL"},        // Latin-1
        {"caf\xC3\xA9", "caf\xC3\xA9"},       // well-formed, kept
        {"\xE2\x82 \xF0\x9F\x98", "?? ???"},  // cut-off sequences
        {"\xED\xA0\x80\xC0\xAF", "?????"},    // a surrogate and an overlong form
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(text::with_stand_in(bytes, '?'), expected) << text::debug_quote(bytes);
    }
    EXPECT_TRUE(text::equal_ignoring_ascii_case("Ammonium (AP)", "AMMONIUM (ap)"));
    // The two accented letters differ only in their last byte, A9 against 89. Neither is ASCII, so
    // no case folding applies and they count as different.
    EXPECT_FALSE(text::equal_ignoring_ascii_case("caf\xC3\xA9", "CAF\xC3\x89"));
    EXPECT_FALSE(text::equal_ignoring_ascii_case("AP", "AP "));
}

// The keys are added out of alphabetical order to show that the output follows insertion. NaN and
// infinity have no JSON form and become null. The double 1.0 keeps its fraction, while the integer
// 7 has none.
TEST(Json, KeepsKeyOrderAndWritesNonFiniteAsNull) {
    json::Value value = json::Value::object();
    value["z"] = 1.5;
    value["a"] = std::nan("");
    value["m"] = json::Value::array({1.0, 0.1, std::numeric_limits<double>::infinity()});
    value["big"] = 1e300;
    value["s"] = "q\"\n\x01";
    value["n"] = 7;
    value["e"] = json::Value::array();
    EXPECT_EQ(json::dump(value),
              R"({"z":1.5,"a":null,"m":[1.0,0.1,null],"big":1e+300,"s":"q\"\n\u0001","n":7,"e":[]})");
    EXPECT_EQ(json::dump_pretty(json::Value{{"a", 1}, {"b", json::Value::array({true})}}),
              "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}");
    // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, which takes the three bytes EF
    // BF BD.
    EXPECT_EQ(json::quote("bad\xff"), "\"bad\xef\xbf\xbd\"");
    // Plain runs between escapes and UTF-8 sequences keep every byte in place.
    EXPECT_EQ(json::quote("ab\tcd\xC3\xA9" "ef\\gh\"\x1f" "ij"), R"("ab\tcd)" "\xC3\xA9" R"(ef\\gh\"\u001fij")");
}

// The keys cover escapes, valid UTF-8, an invalid byte and an empty key. The same names and
// numbers go into a value and through each writer, so a difference in how a writer escapes keys
// shows as unequal text.
TEST(Json, WritersWriteKeysAsDumpDoesWhateverTheirBytes) {
    const std::vector<std::string> keys = {"plain", "q\"uote", "back\\slash", "tab\t", "caf\xC3\xA9", "bad\xff", ""};
    json::Value value = json::Value::object();
    std::string compact;
    json::Writer writer(compact);
    writer.begin_object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        value[keys[i]] = static_cast<double>(i);
        writer.key(keys[i]).number(static_cast<double>(i));
    }
    writer.end_object();
    EXPECT_EQ(compact, json::dump(value));

    std::string pretty;
    json::SortedWriter indented(pretty, 2);
    indented.start_object();
    // Walking the value itself gives this writer the members in the order in which dump_pretty
    // meets them.
    for (const auto& member : value.items()) {
        indented.member(member.key());
        indented.value(member.value());
    }
    indented.end_object();
    EXPECT_EQ(pretty, json::dump_pretty(value));
}

TEST(Json, SortedKeysOrdersEveryObjectAndStillFindsEachKey) {
    // Large enough for the object to keep a table of its keys, which must follow the members to their new places.
    std::string text = R"({"list": [{"b": 1, "a": {"d": 2, "c": 3}}], "many": {)";
    std::string sorted = R"({"list":[{"a":{"c":3,"d":2},"b":1}],"many":{)";
    constexpr int KEYS = 100;
    // The members go in from k1099 down to k1000, the reverse of the sorted order, so nearly all
    // of them have to move. Adding 1000 gives each number four digits, which makes text order the
    // same as number order; without it k10 would sort before k9.
    for (int index = KEYS - 1; index >= 0; --index) {
        text += (index == KEYS - 1 ? "\"k" : ", \"k") + std::to_string(1000 + index) + "\": " + std::to_string(index);
    }
    for (int index = 0; index < KEYS; ++index) {
        sorted += (index == 0 ? "\"k" : ",\"k") + std::to_string(1000 + index) + "\":" + std::to_string(index);
    }
    text += "}}";
    sorted += "}}";
    const json::Value value = json::parse_document(text)->value;
    // Sorting is tried on a const value, which must be copied, and on a temporary, which may be
    // changed in place. Both must give the same text and the same lookups.
    for (json::Value result : {json::sorted_keys(value), json::sorted_keys(json::Value(value))}) {
        EXPECT_EQ(json::dump(result), sorted);
        // The comparison of the text alone would not notice a stale key table, so members are also
        // looked up by name.
        EXPECT_EQ(result["many"]["k1007"], 7);
        EXPECT_EQ(result["many"].count("k1099"), 1U);
        EXPECT_EQ(result["list"][0]["a"]["d"], 2);
    }
    // The value it was made from keeps its order.
    EXPECT_EQ(json::dump(value).substr(0, 20), R"({"list":[{"b":1,"a":)");
}

}  // namespace
