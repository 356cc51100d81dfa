#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tavix_core/elements.hpp"

namespace {

using tavix_core::elements::ELEMENT_TABLE;
using tavix_core::elements::lookup;

struct LookupCase {
    std::string symbol;
    std::optional<std::size_t> row;
};

TEST(ElementLookup, TrimsAndUpperCasesAsciiOnly) {
    const LookupCase cases[] = {
        {"al", 12},
        {" Al ", 12},
        {"AL", 12},
        {"Al2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"d", 86},
        {"u1", 94},
        {"\u00a0Fe\u3000", 25},      // Unicode white space is trimmed too
        {"\xc3\xa9", std::nullopt},  // a Latin letter with an accent is not upper-cased
        {"h", 0},
        {"es", 93},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup(c.symbol), c.row) << "symbol \"" << c.symbol << "\"";
    }
}

TEST(ElementTable, PlaceholdersCarryTheirElementsWeights) {
    ASSERT_EQ(ELEMENT_TABLE.size(), 99u);
    const std::pair<const char*, const char*> twins[] = {
        {"U1", "BE"}, {"U2", "B"}, {"U3", "MG"}, {"U4", "AL"}, {"U5", "C"}};
    for (const auto& [placeholder, element] : twins) {
        const auto& a = ELEMENT_TABLE[*lookup(placeholder)];
        const auto& b = ELEMENT_TABLE[*lookup(element)];
        EXPECT_EQ(a.weight, b.weight) << placeholder;
        EXPECT_EQ(a.legacy_weight, b.legacy_weight) << placeholder;
    }
    EXPECT_EQ(ELEMENT_TABLE[86].symbol, "D");
    EXPECT_EQ(ELEMENT_TABLE[85].symbol, "RN");
    EXPECT_EQ(ELEMENT_TABLE[87].symbol, "RA");
    EXPECT_DOUBLE_EQ(ELEMENT_TABLE[16].weight, 35.45);
    EXPECT_DOUBLE_EQ(ELEMENT_TABLE[16].legacy_weight, 35.457);
}

}  // namespace
