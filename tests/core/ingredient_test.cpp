#include <gtest/gtest.h>

#include <string>

#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"

namespace {

using namespace tavix_core;
using ingredient::IngredientCategory;

TEST(IngredientCategory, EveryNameReadsBackAsItsCategory) {
    for (int order = 0; order <= 10; ++order) {
        const auto category = static_cast<IngredientCategory>(order);
        const std::string name(ingredient::to_text(category));
        EXPECT_EQ(ingredient::read_category(json::Value(name)).value(), category) << name;
        EXPECT_EQ(json::Value(category), json::Value(name));
    }
    EXPECT_EQ(ingredient::to_text(IngredientCategory::Monopropellant), "Monopropellant");
    EXPECT_EQ(ingredient::read_category(json::Value::parse(R"("Air")")).value(), IngredientCategory::Air);
}

TEST(IngredientCategory, ReadsTheOneKeyObjectForm) {
    EXPECT_EQ(ingredient::read_category(json::Value::parse(R"({"Monopropellant": null})")).value(),
              IngredientCategory::Monopropellant);
    EXPECT_EQ(json::Value::parse(R"({"Air": null})").get<IngredientCategory>(), IngredientCategory::Air);
}

TEST(IngredientCategory, RefusesAnythingButAnExactName) {
    const char* refused[] = {
        R"("AIR")",
        R"("air")",
        R"(" Air")",
        R"("Air ")",
        R"("")",
        R"("Propellant")",
        R"(3)",
        R"(null)",
        R"(["Air"])",
        R"({"Air": 1})",
        R"({"Air": null, "Fuel": null})",
        R"({})",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(ingredient::read_category(json::Value::parse(text))) << text;
    }
    EXPECT_FALSE(ingredient::category_from_text("other").has_value());
}

TEST(Ingredient, CopyIsDeep) {
    ingredient::Ingredient original;
    original.name = "CASTOR OIL";
    original.formula = {{5, 57.0}, {0, 104.0}, {7, 9.0}};
    original.notes = "a note";
    const auto copy = original;
    original.name = "changed";
    original.formula[0].second = 1.0;
    original.formula.emplace_back(0, 2.0);
    original.notes.clear();
    EXPECT_EQ(copy.name, "CASTOR OIL");
    EXPECT_EQ(copy.formula.size(), 3U);
    EXPECT_EQ(copy.formula[0].second, 57.0);
    EXPECT_EQ(copy.notes, "a note");
}

TEST(JsonDocument, RecordsKeysGivenTwiceWithTheirObject) {
    const auto document =
        json::parse_document(R"([{"a": 1, "b": {"x": 1, "x": 2}, "a": 3}, {"c/d": {"k": 1, "k": 2}}])").value();
    EXPECT_EQ(document.repeated_key("/0"), "a");
    EXPECT_EQ(document.repeated_key("/0/b"), "x");
    EXPECT_EQ(document.repeated_key("/1/c~1d"), "k");
    EXPECT_FALSE(document.repeated_key("").has_value());
    EXPECT_FALSE(document.repeated_key("/1").has_value());
    EXPECT_EQ(document.value[0]["a"], 3);  // the later value is kept
    EXPECT_EQ(document.value[0]["b"]["x"], 2);
}

TEST(JsonDocument, SyntaxErrorsAreRefusedSayingWhere) {
    EXPECT_FALSE(json::parse_document("[1,"));
    EXPECT_FALSE(json::parse_document(""));
    const auto document = json::parse_document("{\"a\": tru}");
    ASSERT_FALSE(document);
    const std::string& message = document.error().message;
    EXPECT_NE(message.find("line 1"), std::string::npos) << message;
    EXPECT_NE(message.front(), '[') << message;
}

}  // namespace
