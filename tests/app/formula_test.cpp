/*
 * Checks that a typed chemical formula becomes a list of elements with counts, and that such a
 * list is written back as text. The expected lists are built by looking symbols up in the real
 * element table, so both directions are compared on the same element values. The last test joins
 * the two and pins where the round trip changes the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/formulation/formula.hpp"
#include "tavix_core/elements.hpp"

namespace {

using ombrel_lib::ElementCounts;
using ombrel_lib::formula_text;
using ombrel_lib::parse_formula;

struct Count {
    const char* symbol;
    double count;
};

ElementCounts counts(std::initializer_list<Count> list) {
    ElementCounts out;
    // Entries are appended without merging, so a symbol given twice stays twice. The repeat case
    // of the last test needs such a list as its input.
    for (const auto& [symbol, count] : list) out.emplace_back(tavix_core::elements::lookup(symbol).value(), count);
    return out;
}

// Letter case splits the symbols: CO is carbon and oxygen, Co is cobalt. In C2 H6 O C H4 the later
// C and H4 are added to the first ones, 2 + 1 = 3 and 6 + 4 = 10, and the order stays C, H, O.
TEST(ParseFormula, ReadsElementsInOrderOfFirstAppearanceAddingRepeats) {
    const std::pair<std::string, ElementCounts> cases[] = {
        {"CO", counts({{"C", 1}, {"O", 1}})},
        {"Co", counts({{"CO", 1}})},
        {"C6 H14 O6", counts({{"C", 6}, {"H", 14}, {"O", 6}})},
        {"C6H14O6", counts({{"C", 6}, {"H", 14}, {"O", 6}})},
        {"C 6 H 14 O 6", counts({{"C", 6}, {"H", 14}, {"O", 6}})},
        {"H2O", counts({{"H", 2}, {"O", 1}})},
        {"H2 O1", counts({{"H", 2}, {"O", 1}})},
        {"C2 H6 O C H4", counts({{"C", 3}, {"H", 10}, {"O", 1}})},
        {"Al", counts({{"AL", 1}})},
        {"N H4 Cl O4", counts({{"N", 1}, {"H", 4}, {"CL", 1}, {"O", 4}})},
        {"D2 O", counts({{"D", 2}, {"O", 1}})},
        // Placeholder symbols are not letters only, so U1 is uranium with count 1.
        {"U1", counts({{"U", 1}})},
        {"C1.5 H.5 O5.", counts({{"C", 1.5}, {"H", 0.5}, {"O", 5}})},
        // Any Unicode white space, anywhere: no-break space, ideographic space, tab.
        {"\u00a0C2\u3000H4\t", counts({{"C", 2}, {"H", 4}})},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = parse_formula(text);
        ASSERT_TRUE(read) << text << ": " << read.error().message;
        EXPECT_EQ(*read, expected) << text;
    }
}

// The count is judged before the symbol: Xx0 is refused for its zero, Xx2 for its name. 400 nines
// do not fit a double and get the words for zero. 308 nines do fit, at about 1e308, but two of
// them add up past the largest double, about 1.8e308, and that sum has its own message.
TEST(ParseFormula, RefusesWithTheFirstProblemItMeets) {
    // Starts with the closing quote, so a case adds just the character that was met.
    const std::string unexpected = "' in formula. Write element symbols like C, H, Cl, Al followed by a count.";
    const std::pair<std::string, std::string> cases[] = {
        {"", "Enter a formula, for example C6 H14 O6."},
        {" \u3000\n", "Enter a formula, for example C6 H14 O6."},
        {"co", "Unexpected 'c" + unexpected},
        {"2H", "Unexpected '2" + unexpected},
        {"C1e3", "Unexpected 'e" + unexpected},
        {"C-2", "Unexpected '-" + unexpected},
        {"Cé2", "Unexpected 'é" + unexpected},
        {"C0", "Atom count for C must be above zero."},
        {"C0.0", "Atom count for C must be above zero."},
        {"C" + std::string(400, '9'), "Atom count for C must be above zero."},
        {"C" + std::string(308, '9') + " C" + std::string(308, '9'), "Atom count for C is too large."},
        {"C.", "Bad atom count '.' after C."},
        {"C1.2.3", "Bad atom count '1.2.3' after C."},
        {"H2 C..", "Bad atom count '..' after C."},
        {"Xx2", "Unknown element 'Xx'."},
        {"Xx0", "Atom count for Xx must be above zero."},
        {"C2 Qq H", "Unknown element 'Qq'."},
    };
    for (const auto& [text, message] : cases) {
        const auto read = parse_formula(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, message) << text;
    }
}

// A count of 1 is left out and no exponent is written. U1 with count 2 gives U12, the symbol
// directly followed by its count.
TEST(FormulaText, WritesElementCaseAndPlainShortestCounts) {
    const std::pair<ElementCounts, std::string> cases[] = {
        {counts({{"C", 6}, {"H", 14}, {"O", 6}}), "C6 H14 O6"},
        {counts({{"N", 1}, {"H", 4}, {"CL", 1}, {"O", 4}}), "N H4 Cl O4"},
        {counts({{"AL", 1.5}, {"O", 0.25}}), "Al1.5 O0.25"},
        {counts({{"U1", 2}, {"U5", 1}}), "U12 U5"},
        {counts({{"C", 1e22}, {"H", 1e-7}}), "C10000000000000000000000 H0.0000001"},
        {{}, ""},
    };
    for (const auto& [list, text] : cases) EXPECT_EQ(formula_text(list), text);
}

TEST(FormulaText, ReadsBackToTheSameCountsWithoutPlaceholdersOrRepeats) {
    // One third has no finite decimal form, so equality here demands enough digits to get the same
    // double back.
    const ElementCounts list = counts({{"C", 0.1}, {"H", 1.0 / 3.0}, {"CL", 123456.789}, {"B", 5e-5}, {"O", 1}});
    EXPECT_EQ(parse_formula(formula_text(list)).value(), list);
    // A placeholder comes back as uranium, and a repeated element with its counts added.
    EXPECT_EQ(parse_formula(formula_text(counts({{"U1", 2}}))).value(), counts({{"U", 12}}));
    EXPECT_EQ(parse_formula(formula_text(counts({{"C", 1}, {"H", 2}, {"C", 3}}))).value(),
              counts({{"C", 4}, {"H", 2}}));
}

}  // namespace
