/*
 * Checks three text functions over CSS font stacks: reading a font-family list into names, cutting
 * a list down to the families a predicate accepts, and finding the value a stylesheet gives a
 * custom property. The inputs are strings, a fixed set and small lambdas, so the results do not
 * depend on the fonts of the machine.
 */
#include "app/platform/font_stack.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace ombrel_lib;

TEST(FontStack, ReadsQuotedUnquotedAndGenericFamilies) {
    // Spaces inside an unquoted name close up to one, and an escaped quote loses its backslash. A
    // generic is recognised in capitals too but keeps the spelling it was given, as SANS-SERIF
    // shows.
    const auto families = font_stack::parse(
        " \"Segoe UI\", -apple-system,BlinkMacSystemFont, system-ui, Noto   Sans ,'It\\'s',\n SANS-SERIF ");
    ASSERT_EQ(families.size(), 7u);
    const std::vector<std::pair<std::string, bool>> expected{
        {"Segoe UI", false},  {"-apple-system", false}, {"BlinkMacSystemFont", false}, {"system-ui", true},
        {"Noto Sans", false}, {"It's", false},          {"SANS-SERIF", true},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(families[i].name, expected[i].first) << i;
        EXPECT_EQ(families[i].generic, expected[i].second) << i;
    }
    // A quoted generic name is a family called so, not the generic family.
    EXPECT_FALSE(font_stack::parse("\"monospace\"").front().generic);
}

TEST(FontStack, KeepsInstalledFamiliesAndGenericsInTheirOrder) {
    // std::less<> lets contains take the string_view as it is, without building a std::string.
    const std::set<std::string, std::less<>> installed{"DejaVu Sans", "Liberation Mono", "A \"quoted\" face"};
    const auto keep = [&](std::string_view family) { return installed.contains(family); };
    const struct {
        std::string_view list;
        std::string_view kept;
    } cases[] = {
        {R"("Segoe UI Variable Text", "Segoe UI", -apple-system, BlinkMacSystemFont, system-ui, "Ubuntu", "DejaVu Sans", Arial, sans-serif)",
         R"(system-ui, "DejaVu Sans", sans-serif)"},
        {R"("Cascadia Mono", ui-monospace, "Liberation Mono", monospace)",
         R"(ui-monospace, "Liberation Mono", monospace)"},
        {R"("Nothing Here", "Nor Here")", ""},
        {R"('A "quoted" face', serif)", R"("A \"quoted\" face", serif)"},
    };
    for (const auto& test : cases) EXPECT_EQ(font_stack::installed_only(test.list, keep), test.kept) << test.list;

    // What the engine does with a keyword: a family in its place (once in the list), left out, or kept.
    const auto keyword = [](std::string_view name) -> std::optional<std::string> {
        if (name == "system-ui") return "DejaVu Sans";
        if (name == "ui-monospace") return "";
        return std::nullopt;
    };
    // system-ui turns into DejaVu Sans at the front, so the DejaVu Sans listed later is a repeat
    // and goes.
    EXPECT_EQ(font_stack::installed_only(cases[0].list, keep, keyword), R"("DejaVu Sans", sans-serif)");
    EXPECT_EQ(font_stack::installed_only(cases[1].list, keep, keyword), R"("Liberation Mono", monospace)");
    // The set holds the exact spelling alone, so keep refuses "dejavu sans" as well.
    EXPECT_EQ(font_stack::installed_only(R"(system-ui, "dejavu sans", serif)", keep, keyword),
              R"("DejaVu Sans", serif)");
}

TEST(FontStack, FindsACustomPropertyDeclarationNotItsUses) {
    // The longer --font-ui-small comes first to catch a match on the start of a name. The line
    // break inside the value must come back as one space.
    const std::string_view sheet =
        ":root {\n  --font-ui-small: x;\n  --font-ui: \"A\",\n    b, sans-serif;\n}\nbody { font-family: "
        "var(--font-ui); }";
    EXPECT_EQ(font_stack::declared_value(sheet, "--font-ui"), "\"A\", b, sans-serif");
    EXPECT_EQ(font_stack::declared_value("body { font-family: var(--font-ui); }", "--font-ui"), std::nullopt);
    // Without a semicolon the closing brace ends the value.
    EXPECT_EQ(font_stack::declared_value(":root{--font-ui:a}", "--font-ui"), "a");
    EXPECT_EQ(font_stack::declared_value(":root { --font-mono: a }", "--font-ui"), std::nullopt);
}

}  // namespace
