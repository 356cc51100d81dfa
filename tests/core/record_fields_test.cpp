/*
 * Checks that a record's `fields` overload drives JSON both ways: `to_value` and `dump` write a
 * record from the list, and `read_document` with `read_record` fills one from text. `Sheet`, with
 * a `Part` inside, is written and read back, while `Order`, held in `Batch`, is only read. The
 * expected texts and error messages depend on the names, order and rules in those lists, so a
 * change to a list usually means a change to the cases below.
 */
#include "tavix_core/record_fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace probe {

namespace json = tavix_core::json;

struct Part {
    std::string name;
};

void fields(auto& each, json::Of<Part> auto& part) {
    each.record("Part");
    each.required("name", part.name, json::text_field);
}

// Every way a field may be left out on writing, and a record inside a record.
struct Sheet {
    // The round-trip cases initialise this struct by position, so reordering the members breaks
    // them.
    std::string title;
    std::optional<double> mass;
    std::vector<std::string> tags;
    bool locked = false;
    Part part;
};

void fields(auto& each, json::Of<Sheet> auto& sheet) {
    each.record("Sheet");
    each.required("title", sheet.title, json::text_field);
    each.optional("mass", sheet.mass, json::nullable(json::f64_field), json::Skip::IfNone);
    each.optional("tags", sheet.tags, json::texts_field, json::Skip::IfEmpty);
    // The last argument is the value itself, so `locked` is written when true and left out when
    // false.
    each.optional("locked", sheet.locked, json::boolean_field, sheet.locked);
    each.required("part", sheet.part, json::record_field<Part>);
}

// A record that is only read, as the page's requests are, held in another.
struct Order {
    double count = 0.0;
    std::vector<double> sizes;
    std::optional<double> note;
    bool rush = false;
};

void fields(auto& each, json::Of<Order> auto& order) {
    constexpr auto number = json::read_only(json::read_number);
    each.record("Order");
    each.required("count", order.count, number);
    each.required("sizes", order.sizes, json::array_of(number));
    // In an array the places are told apart by position, so `note` must hold its place, with null
    // if it has no value.
    each.optional("note", order.note, json::nullable(number), json::held_in_arrays);
    // Being last, `rush` may be missing even from an array: `[2, [1, 2], null]` reads with three
    // elements.
    each.optional("rush", order.rush, json::boolean_field);
}

struct Batch {
    Order order;
};

void fields(auto& each, json::Of<Batch> auto& batch) {
    each.record("Batch");
    each.required("order", batch.order, json::record_field<Order>);
}

}  // namespace probe

namespace {

namespace json = tavix_core::json;

tavix_core::Result<probe::Sheet> read_sheet(const std::string& text) {
    return json::read_document(text, json::read_record<probe::Sheet>);
}

TEST(RecordFieldList, WritesInTheListedOrderAndLeavesOutWhatItsRuleSays) {
    struct Case {
        probe::Sheet sheet;
        std::string written;
    };
    const Case cases[] = {
        {{"bare", std::nullopt, {}, false, {"p"}}, R"({"title":"bare","part":{"name":"p"}})"},
        {{"full", 1.5, {"a", "b"}, true, {"q"}},
         R"({"title":"full","mass":1.5,"tags":["a","b"],"locked":true,"part":{"name":"q"}})"},
    };
    for (const Case& c : cases) {
        const std::string written = json::dump(json::to_value(c.sheet));
        EXPECT_EQ(written, c.written);
        // What was written reads back to the same record and writes again to the same text.
        const auto back = read_sheet(written);
        // Stops the test here on a failed read, since the lines below dereference the result.
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->mass, c.sheet.mass);
        EXPECT_EQ(back->tags, c.sheet.tags);
        EXPECT_EQ(back->locked, c.sheet.locked);
        // Also covers `title` and `part`, which are not compared one by one above.
        EXPECT_EQ(json::dump(json::to_value(*back)), c.written);
    }
}

TEST(RecordFieldList, ReadingRefusesAsTheRecordReaderDoes) {
    const auto missing = read_sheet(R"({"part": {"name": "p"}})");
    ASSERT_FALSE(missing);
    // Column 23 is the outer closing brace: a missing field is known only once its object ends.
    EXPECT_EQ(missing.error().message, "missing field `title` at line 1 column 23");

    const auto inner = read_sheet(R"({"title": "t", "part": {}})");
    ASSERT_FALSE(inner);
    // Column 25 closes the inner object, so the inner record reports its own missing field.
    EXPECT_EQ(inner.error().message, "missing field `name` at line 1 column 25");

    const auto wrong = read_sheet(R"({"title": "t", "mass": "x", "part": {"name": "p"}})");
    ASSERT_FALSE(wrong);
    // Matches only part of the message, leaving its position and other wording unchecked.
    EXPECT_NE(wrong.error().message.find("expected f64"), std::string::npos) << wrong.error().message;
}

TEST(RecordFieldList, AReadOnlyRecordReadsAsAnObjectOrAnArrayThatHoldsItsPlaces) {
    const struct {
        const char* text;
        const char* refusal;  // empty when the record reads
    } cases[] = {
        {R"({"order": {"count": 2, "sizes": [1, 2]}})", ""},
        {R"({"order": [2, [1, 2], null]})", ""},
        {R"({"order": [2, [1, 2], 3, true]})", ""},
        // An object may leave the note out; an array must hold its place.
        {R"({"order": [2, [1, 2]]})", "invalid length 2, expected struct Order with 4 elements at line 1 column 21"},
        {R"({"order": {"count": 2, "sizes": {}}})", "invalid type: map, expected an array at line 1 column 34"},
        {R"({"order": {"count": 2, "sizes": [1, "2"]}})",
         R"(invalid type: string "2", expected a number at line 1 column 39)"},
        {R"({"order": {"sizes": []}})", "missing field `count` at line 1 column 23"},
    };
    for (const auto& c : cases) {
        const auto read = json::read_document(c.text, json::read_record<probe::Batch>);
        // The conditional yields a `std::string`, so this compares text rather than pointers, and
        // an empty `refusal` demands a successful read.
        EXPECT_EQ(read ? "" : read.error().message, c.refusal) << c.text;
    }
    // The outer array stands for `Batch` and its single element for `order`, so both levels are
    // read by position.
    const auto full = json::read_document(R"([[2, [1, 2], 3, true]])", json::read_record<probe::Batch>).value();
    EXPECT_EQ(full.order.count, 2.0);
    EXPECT_EQ(full.order.sizes, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(full.order.note, 3.0);
    EXPECT_TRUE(full.order.rush);
}

}  // namespace
