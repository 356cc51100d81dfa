/*
 * Feeds literal JSON texts and ready-made values to the JSON reader and compares the results, the
 * exact refusal messages and the byte positions. A text passes through two stages: parsing into a
 * document that notes places and repeated keys, then a record reader that walks the root node and
 * fills a struct. The JsonDocument tests cover the first stage alone. The RecordFields tests go
 * through Probe and read_probe, either from text, where a message ends in a line and column, or
 * straight from a value, where it has no place. Messages are compared word for word, so a change
 * of wording in the reader must be repeated here.
 */
#include "tavix_core/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace json = tavix_core::json;
using tavix_core::Error;
using tavix_core::Result;

// A small record with every kind of field: a required text, an optional text with an alias, a required
// number and an optional list, keeping what it does not name.
struct Probe {
    std::string key;
    std::string label;
    double value = 0.0;
    std::vector<std::string> tags;
    json::Value others;
};

// Each field is declared with its reader and its target, and finish() gives the refusal, if there
// is one. The order of the declarations is also the order of the elements when the record is
// written as an array: key 0, label 1, value 2, tags 3. Moving a line here changes the expected
// lengths in the array test.
Result<Probe> read_probe(const json::Node& node) {
    Probe probe;
    // The name given here is the one that messages repeat, as in "expected struct Probe".
    json::RecordFields fields(node, "Probe");
    fields.required("key", json::read_text, probe.key);
    // The alias makes "name" and "label" one field, so a text holding both is refused as a
    // duplicate of `label`.
    fields.optional("label", json::read_text, probe.label).alias("name");
    fields.required("value", json::read_f64, probe.value);
    fields.optional("tags", json::read_texts, probe.tags);
    fields.keep_others(probe.others);
    // The probe may be partly filled when a refusal comes back, so it is returned only after this
    // check.
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return probe;
}

// The text of a refusal, or "" when the text read.
std::string refusal(std::string_view text) {
    const auto read = json::read_document(text, read_probe);
    if (!read) return read.error().message;
    return "";
}

// The quoted forms keep apart values that are equal as numbers: 1.0 is shown with its fraction as
// a floating point, while 5 is an integer. Lists and objects are named by their kind alone,
// without their contents.
TEST(JsonDocument, ValuesAreDescribedInTheReadersWords) {
    const std::vector<std::pair<json::Value, std::string>> cases = {
        {nullptr, "unit value"},        {true, "boolean `true`"},
        {false, "boolean `false`"},     {5, "integer `5`"},
        {-1, "integer `-1`"},           {json::Value(4294967296ULL), "integer `4294967296`"},
        {1.5, "floating point `1.5`"},  {1.0, "floating point `1.0`"},
        {"x\"y", "string \"x\\\"y\""},  {json::Value::array({1}), "sequence"},
        {json::Value::object(), "map"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json::describe(value), text) << json::dump(value);
}

// Columns count from 1, so in "{} x" the stray x is at column 4. A text that stops too early is
// placed at its last byte: the unfinished string in the last case is 8 bytes long and gives column
// 8. The empty text has no such byte and gives column 0.
TEST(JsonDocument, RefusesWhatIsNotOneJsonValueWithItsPlace) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xEF\xBB\xBF{}", "a byte-order mark is not JSON at line 1 column 1"},
        {"", " at line 1 column 0"},
        {"{} x", "at line 1 column 4"},
        {"{}\n\n  x", "at line 3 column 3"},
        {"[1,\n 2,]", "at line 2 column 4"},
        {"{\"a\": \"b", "at line 1 column 8"},
    };
    for (const auto& [text, ending] : cases) {
        const auto document = json::parse_document(text);
        if (document) {
            ADD_FAILURE() << text << " was read";
            continue;
        }
        // Only the ending is compared, because the words before the place may differ. The check on
        // the first character keeps out a bracketed prefix from an underlying parser.
        const std::string& message = document.error().message;
        EXPECT_TRUE(message.ends_with(ending)) << text << ": " << message;
        EXPECT_NE(message.front(), '[') << message;
    }
    // White space of the four kinds around the value is allowed.
    EXPECT_EQ(json::parse_document(" \t\r\n{}\r\n\t ")->value, json::Value::object());
}

// The unfinished string is 5000 bytes long, so a message that quoted it whole would go far past
// the 200 bytes allowed here.
TEST(JsonDocument, AnUnterminatedStringIsQuotedOnlyByItsEnd) {
    const std::string text = "[\"" + std::string(5000, 'a');
    const auto document = json::parse_document(text);
    ASSERT_FALSE(document);
    EXPECT_LT(document.error().message.size(), 200U) << document.error().message;
}

TEST(JsonDocument, NestingDeeperThanTheLimitIsRefusedAndTheLimitCanBeRaised) {
    // Gives depth opening brackets followed by as many closing ones, so that only the depth can be
    // a reason to refuse the text.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json::parse_document(nested(256)));
    // The 257th bracket is the first one too deep. It stands at column 257 counted from 1, and at
    // byte 256 counted from 0, which is what the error's `at` holds.
    const auto deeper = json::parse_document(nested(257));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().message, "recursion limit exceeded at line 1 column 257");
    EXPECT_EQ(deeper.error().at, 256U);
    // These texts never close their brackets and are far deeper than the limit. They must come
    // back as ordinary refusals rather than use up the stack.
    EXPECT_FALSE(json::parse_document(std::string(10000, '[')));
    EXPECT_FALSE(json::parse_document(std::string(100000, '{')));

    // At the raised bound the value copies and writes back unchanged, also on a thread of its own.
    std::string text;
    // Each round opens an object and a list, so 256 rounds nest 512 deep. That is over the default
    // limit and exactly at the raised one used below.
    for (int level = 0; level < 256; ++level) text += "{\"a\":[";
    text += "1";
    for (int level = 0; level < 256; ++level) text += "]}";
    EXPECT_FALSE(json::parse_document(text));
    std::string written;
    // A thread has a stack of its own, often smaller than the main one, so parsing, copying,
    // writing and destroying the value must all fit there. The lambda writes to `written` by
    // reference, and join() must come before the text is compared.
    std::thread([&] {
        const auto document = json::parse_document(text, {.max_depth = 512}).value();
        const json::Value copy = document.value;
        written = json::dump(copy);
    }).join();
    EXPECT_EQ(written, text);
}

TEST(JsonDocument, PlacesEachValueAtItsLastByte) {
    const std::string text = "{\"a\": [10, true, \"x\"],\n \"b\": {\"c\": 2.5e1}}";
    const auto document = json::parse_document(text).value();
    const json::Node root = document.root();
    const auto members = root.members();
    // Stops the test here if the count is wrong, since the lines below index both members.
    ASSERT_EQ(members.size(), 2U);
    const json::Node a = members[0].value;
    EXPECT_EQ(text[*a.end()], ']');
    EXPECT_EQ(text.substr(*a.item(0).end() - 1, 2), "10");
    EXPECT_EQ(text.substr(*a.item(1).end() - 3, 4), "true");
    EXPECT_EQ(text[*a.item(2).end()], '"');
    const json::Node c = members[1].value.members()[0].value;
    EXPECT_EQ(text.substr(*c.end() - 4, 5), "2.5e1");
    EXPECT_EQ(*root.end(), text.size() - 1);
    EXPECT_EQ(document.where(*c.end()), " at line 2 column 17");
}

// The parsed value holds one entry per key, with the last value at the first key's position. The
// member list still shows all four in text order, each with the value written there, and marks the
// second and third `a` as repeats. A reader needs that list to notice a duplicate that the value
// no longer shows.
TEST(JsonDocument, RepeatedKeysStandAtTheirPlaceWithTheValueGivenThere) {
    const auto document = json::parse_document(R"({"a": 1, "b": 2, "a": [3], "a": 4})").value();
    EXPECT_EQ(json::dump(document.value), R"({"a":4,"b":2})");
    std::vector<std::string> seen;
    for (const auto& member : document.root().members()) {
        seen.push_back(std::string(member.key) + (member.repeat ? "*" : "") + "=" + json::dump(member.value.value()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2", "a*=[3]", "a*=4"}));
}

// Leaving out places drops the end positions and the layout items, and nothing else. The repeats
// are placed at the top level and inside a list, so the record of repeated keys is compared at
// both depths.
TEST(JsonDocument, WithoutPlacesTheValuesAndRepeatedKeysAreTheSame) {
    const std::string text = "{\"a\": 1,\n \"b\": [{\"c\": 2, \"c\": {\"d\": 3}}], \"a\": [4]}";
    const auto placed = json::parse_document(text).value();
    const auto bare = json::parse_document(text, {.places = false}).value();
    EXPECT_EQ(json::dump(bare.value), R"({"a":[4],"b":[{"c":{"d":3}}]})");
    EXPECT_EQ(json::dump(bare.value), json::dump(placed.value));
    EXPECT_EQ(bare.repeated_keys, placed.repeated_keys);
    EXPECT_EQ(bare.root().end(), std::nullopt);
    EXPECT_EQ(placed.root().end(), text.size() - 1);
    EXPECT_TRUE(bare.layout.items.empty());
    // Malformed text is still refused when no places are kept.
    EXPECT_FALSE(json::parse_document("{\"a\": [1,,]}", {.places = false}));
}

// A hundred different keys come first and k7 is then given again, so the size stays 100 while the
// later value replaces the number 7. The count is high enough to test the search for repeats on
// more than a handful of members.
TEST(JsonDocument, LargeObjectsFindTheirRepeatedKeys) {
    std::string text = "{";
    for (int index = 0; index < 100; ++index)
        text += "\"k" + std::to_string(index) + "\": " + std::to_string(index) + ",";
    text += "\"k7\": \"again\"}";
    const auto document = json::parse_document(text).value();
    EXPECT_EQ(document.value.size(), 100U);
    EXPECT_EQ(document.value["k7"], "again");
    EXPECT_EQ(document.repeated_key(""), "k7");
}

TEST(RecordFields, ObjectMembersAreReadInTheOrderTheyStand) {
    // Wrong types and duplicates are reported in text order, and missing fields only once the
    // object has ended, at its closing brace: `{"tags": []}` is 12 bytes long and gives column 12.
    // A second key is refused before its value is looked at, so `"key": 3` after a good key is a
    // duplicate and not a wrong type. An array is accepted in place of an object and may leave out
    // the trailing optional tags.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"value": 1, "key": "k"})", ""},
        // The first fault in the text decides, whatever the order of declaration.
        {R"({"value": "1", "key": 3})", "invalid type: string \"1\", expected f64 at line 1 column 13"},
        {R"({"key": 3, "value": "1"})", "invalid type: integer `3`, expected a string at line 1 column 9"},
        // A wrong member before a missing one is named first; missing ones in declaration order.
        {R"({"label": null})", "invalid type: unit value, expected a string at line 1 column 14"},
        {R"({"tags": []})", "missing field `key` at line 1 column 12"},
        {R"({"key": "k"})", "missing field `value` at line 1 column 12"},
        {"{}", "missing field `key` at line 1 column 2"},
        // A member given twice, also under its alias, at the second key's closing quote.
        {R"({"key": "k", "key": "j", "value": 1})", "duplicate field `key` at line 1 column 18"},
        {R"({"name": "n", "value": 1, "label": "l", "key": "k"})", "duplicate field `label` at line 1 column 33"},
        {R"({"key": "k", "value": 2, "key": 3})", "duplicate field `key` at line 1 column 30"},
        {R"({"key": 3, "key": "k", "value": 1})", "invalid type: integer `3`, expected a string at line 1 column 9"},
        // A fault inside a list is placed at the element.
        {R"({"key": "k", "value": 1, "tags": ["a", 2]})",
         "invalid type: integer `2`, expected a string at line 1 column 40"},
        {R"({"key": "k", "value": 1, "tags": {}})", "invalid type: map, expected a sequence at line 1 column 35"},
        {"[\"k\", \"l\",\n 3.5]", ""},
        {"3", "invalid type: integer `3`, expected struct Probe at line 1 column 1"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(refusal(text), expected) << text;
}

// For `["k"]` the absent label at position 1 is optional, so the length named is 2, the position
// of `value`, and not the actual length 1. An element of the wrong type is reported before a
// missing one, as `["k", 7]` shows. Five elements are one more than the fields declared.
TEST(RecordFields, ArraysNameThePositionOfTheFirstMissingRequiredField) {
    const std::vector<std::pair<json::Value, std::string>> cases = {
        {json::Value::array(), "invalid length 0, expected struct Probe with 4 elements"},
        {json::Value::array({"k"}), "invalid length 2, expected struct Probe with 4 elements"},
        {json::Value::array({"k", "l"}), "invalid length 2, expected struct Probe with 4 elements"},
        {json::Value::array({"k", "l", 1, json::Value::array(), 5}),
         "invalid length 5, expected fewer elements in array"},
        {json::Value::array({"k", 7}), "invalid type: integer `7`, expected a string"},
    };
    for (const auto& [value, expected] : cases) {
        const auto read = read_probe(value);
        // Ends the test before error() is called on a good result, which would throw.
        ASSERT_TRUE(!read) << json::dump(value);
        EXPECT_EQ(read.error().message, expected) << json::dump(value);
        // A value that was not parsed from text has no positions, so the error carries none and
        // its message has no line or column.
        EXPECT_FALSE(read.error().at.has_value());
    }
}

// Upper-case letters come before lower-case ones in byte order, which puts Alpha ahead of zeta
// although the text has them the other way round. Only the top level is ordered: the inner object
// keeps y before x. An unknown key given twice is no duplicate fault, and its later value, 2,
// stays.
TEST(RecordFields, KeepsWhatItDoesNotNameInByteOrderWithTheLaterOfTwo) {
    const auto read = json::read_document(
        R"({"zeta": 1, "key": "k", "Alpha": {"y": 1, "x": 2}, "value": 5, "zeta": 2, "name": "n"})", read_probe);
    ASSERT_TRUE(read.has_value());
    const Probe& probe = *read;
    EXPECT_EQ(probe.label, "n");
    EXPECT_EQ(probe.value, 5.0);
    EXPECT_EQ(json::dump(probe.others), R"({"Alpha":{"y":1,"x":2},"zeta":2})");
}

// Integer readers refuse a floating point even when it is whole, as an invalid type, while an
// integer out of range is an invalid value. The largest u32 and u64 are accepted, and 4294967296,
// one more than the largest u32, is refused. The f64 reader also takes integers.
TEST(RecordFields, NumbersAsFilesHoldThem) {
    const std::vector<std::pair<json::Value, std::string>> u32_cases = {
        {1.0, "invalid type: floating point `1.0`, expected u32"},
        {-1, "invalid value: integer `-1`, expected u32"},
        {json::Value(4294967296ULL), "invalid value: integer `4294967296`, expected u32"},
        {"1", "invalid type: string \"1\", expected u32"},
    };
    for (const auto& [value, expected] : u32_cases) {
        EXPECT_EQ(json::read_u32(value).error().message, expected) << json::dump(value);
    }
    EXPECT_EQ(json::read_u32(json::Value(4294967295ULL)).value(), 4294967295U);
    const std::vector<std::pair<json::Value, std::string>> u64_cases = {
        {3.0, "invalid type: floating point `3.0`, expected u64"},
        {-1, "invalid value: integer `-1`, expected u64"},
        {"3", "invalid type: string \"3\", expected u64"},
    };
    for (const auto& [value, expected] : u64_cases) {
        EXPECT_EQ(json::read_u64(value).error().message, expected) << json::dump(value);
    }
    EXPECT_EQ(json::read_u64(json::Value(18446744073709551615ULL)).value(), 18446744073709551615ULL);
    EXPECT_EQ(json::read_f64(1700).value(), 1700.0);
}

}  // namespace
