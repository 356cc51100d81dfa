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
    each.optional("locked", sheet.locked, json::boolean_field, sheet.locked);
    each.required("part", sheet.part, json::record_field<Part>);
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
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->mass, c.sheet.mass);
        EXPECT_EQ(back->tags, c.sheet.tags);
        EXPECT_EQ(back->locked, c.sheet.locked);
        EXPECT_EQ(json::dump(json::to_value(*back)), c.written);
    }
}

TEST(RecordFieldList, ReadingRefusesAsTheRecordReaderDoes) {
    const auto missing = read_sheet(R"({"part": {"name": "p"}})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `title` at line 1 column 23");

    const auto inner = read_sheet(R"({"title": "t", "part": {}})");
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().message, "missing field `name` at line 1 column 25");

    const auto wrong = read_sheet(R"({"title": "t", "mass": "x", "part": {"name": "p"}})");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("expected f64"), std::string::npos) << wrong.error().message;
}

}  // namespace
