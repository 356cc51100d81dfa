/*
 * Builds fixed-column record lines in memory and compares the ingredients and warnings that
 * `parse` returns for them. `record` composes a valid line, and several tests then overwrite, cut
 * or prefix it at known byte offsets, so a change to its field widths would move what those tests
 * aim at. A formula comes back as pairs of element row and count, so `symbol_of` maps a row to its
 * symbol before the comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_data/qorcoded.hpp"

namespace {

using tavix_core::ingredient::IngredientCategory;
using tavix_data::qorcoded::parse;

// One record line in the file's layout: flags 1-4, number 5-8, name 10-39, six groups of (I3, A2)
// from column 40, heat of formation 70-74, density 75-80, "]" in 81.
std::string record(std::string_view flags, std::string_view name,
                   const std::vector<std::pair<int, std::string>>& groups, int dhf = 0,
                   std::string_view density = ".0000") {
    std::string line;
    char buffer[128];
    // The precision cuts long text and the width pads short text, so this part is 4 + 4 + 1 + 30 =
    // 39 characters for ASCII input. The number is written as 1 whatever the record; `qor_id`
    // follows the line's position in the text instead.
    std::snprintf(buffer, sizeof buffer, "%-4.4s%4d %-30.30s", std::string(flags).c_str(), 1,
                  std::string(name).c_str());
    line += buffer;
    // Six groups are written whatever the caller passes, since the later fields are found by
    // column: 39 + 6 * 5 = 69, which puts the heat of formation in column 70. A seventh group
    // would be ignored.
    for (std::size_t group = 0; group < 6; ++group) {
        if (group < groups.size()) {
            // `%3d` is a minimum width, so a count must fit three characters, sign included: 111
            // with H gives "111H ", while 1000 would push the rest of the line one column to the
            // right.
            std::snprintf(buffer, sizeof buffer, "%3d%-2.2s", groups[group].first, groups[group].second.c_str());
        } else {
            std::snprintf(buffer, sizeof buffer, "  0  ");
        }
        line += buffer;
    }
    // Both values are right-aligned: -602 and ".0704" give " -602 .0704]", which brings the 69
    // characters up to 81.
    std::snprintf(buffer, sizeof buffer, "%5d%6.6s]", dhf, std::string(density).c_str());
    line += buffer;
    return line;
}

std::string symbol_of(std::size_t row) {
    return std::string(tavix_core::elements::row(row).symbol);
}

TEST(QorcodedReader, RecordLayoutOfTheTestHelperIsTheFilesLayout) {
    const auto line =
        record("F", "AMMONIUM PERCHLORATE (AP)", {{1, "CL"}, {4, "H"}, {1, "N"}, {4, "O"}}, -602, ".0704");
    EXPECT_EQ(line.size(), 81U);
    const auto result = parse(line);
    ASSERT_EQ(result.ingredients.size(), 1U);
    const auto& ap = result.ingredients[0];
    EXPECT_EQ(ap.name, "AMMONIUM PERCHLORATE (AP)");
    EXPECT_EQ(ap.dhf_cal_g, -602.0);
    // The file's density is multiplied by 27.6799 to give g/cc, so .0704 becomes about 1.949; the
    // heat of formation is taken over unchanged.
    EXPECT_DOUBLE_EQ(ap.density_g_cc, 0.0704 * 27.6799);
    EXPECT_EQ(ap.category, IngredientCategory::Oxidizer);
    EXPECT_EQ(ap.source, "QORCODED.DAF");
    EXPECT_TRUE(ap.notes.empty());
    EXPECT_EQ(ap.qor_id, 1U);
    EXPECT_FALSE(ap.grade_of || ap.grade_microns || ap.cp_solid);
    ASSERT_EQ(ap.formula.size(), 4U);
    EXPECT_EQ(symbol_of(ap.formula[0].first), "CL");
    EXPECT_EQ(ap.formula[3].second, 4.0);
}

TEST(QorcodedReader, FlagsAndBlankFlagNamesGiveTheCategory) {
    struct Case {
        const char* flags;
        const char* name;
        IngredientCategory expected;
    };
    // A flag that is not blank decides alone, even if its letter is unknown: "K" makes AMMONIUM
    // NITRATE Other, although with blank flags the words of the name would make it an oxidizer. In
    // the same way "F" makes SUCROSE an oxidizer, which its name does not.
    const Case cases[] = {
        {"A", "AIR (DRY AT SEA LEVEL)", IngredientCategory::Air},
        {"B", "RP-1", IngredientCategory::Fuel},
        {"C", "OXYGEN (LIQUID)", IngredientCategory::Oxidizer},
        {"D", "HYDRAZINE", IngredientCategory::Monopropellant},
        {"E", "ALUMINUM", IngredientCategory::Metal},
        {"F", "SUCROSE", IngredientCategory::Oxidizer},
        {"G", "R45", IngredientCategory::Binder},
        {"H", "EPOXY 201", IngredientCategory::Curative},
        {"I", "IRON OXIDE", IngredientCategory::Additive},
        {"J", "HMX", IngredientCategory::Explosive},
        {"FI", "POTASSIUM NITRATE", IngredientCategory::Oxidizer},  // only the first letter counts
        {"IJ", "NITROGLYCERIN", IngredientCategory::Additive},
        {" E", "TITANIUM", IngredientCategory::Metal},  // flags are trimmed first
        {"K", "AMMONIUM NITRATE", IngredientCategory::Other},
        {"e", "ALUMINUM", IngredientCategory::Other},
        {"", "LACQUER NITROCELLULOSE", IngredientCategory::Binder},
        {"", "POLYETHYLENEAMMONIUM NITRATE", IngredientCategory::Oxidizer},  // oxidizer words first
        {"", "SUCROSE (TABLE SUGAR)", IngredientCategory::Other},
        {"", "SODIUM NITRITE", IngredientCategory::Oxidizer},
        {"", "hydrogen peroxide", IngredientCategory::Oxidizer},  // the name is upper-cased
        {"", "PBAN", IngredientCategory::Binder},
        {"", "BUTYL RUBBER", IngredientCategory::Binder},
        {"", "CARBOXY TERM. PVC", IngredientCategory::Binder},
        {"", "EPON RESIN", IngredientCategory::Binder},
        {"", "OXIDIZER BLEND", IngredientCategory::Oxidizer},
        {"", "HYDRAZINE", IngredientCategory::Other},  // no rule gives Monopropellant or Fuel
    };
    for (const auto& [flags, name, expected] : cases) {
        // One carbon group is passed because a record without a formula yields no ingredient, and
        // then there would be no category to check.
        const auto result = parse(record(flags, name, {{1, "C"}}));
        ASSERT_EQ(result.ingredients.size(), 1U) << flags << " " << name;
        EXPECT_EQ(result.ingredients[0].category, expected) << "flags '" << flags << "', " << name;
    }
}

TEST(QorcodedReader, LinesItCannotUse) {
    const std::string good = record("", "GOOD", {{1, "C"}});
    struct Case {
        const char* what;
        std::string line;
        std::vector<std::string> warnings;
        bool read;
    };
    // A record gives one warning, for the last unknown symbol: "Zz" in group 5 is named and "QQ"
    // in group 3 is not. One unknown symbol drops the whole record, though C, H and O are known.
    // Comments, blank names and zero counts are dropped without a warning.
    const Case cases[] = {
        {"comment", "*" + good.substr(1), {}, false},
        {"continuation", "+" + good.substr(1), {}, false},
        {"blank name with valid groups", record("", "", {{1, "C"}, {2, "H"}}), {}, false},
        {"no element group", record("", "EMPTY", {}), {}, false},
        {"zero count with a symbol", record("", "ZERO", {{0, "AL"}}), {}, false},
        {"blank line", "", {}, false},
        {"shorter than the name", "    1", {}, false},
        {"name but no groups", "    1    SHORT NAME", {}, false},
        {"unknown symbols in groups 3 and 5",
         record("", "TWO BAD", {{1, "C"}, {1, "H"}, {1, "QQ"}, {1, "O"}, {2, "Zz"}}),
         {"record 1 (TWO BAD): unknown element \"Zz\", skipped"},
         false},
        {"symbol with a quote",
         record("", "QUOTED", {{1, "X\""}}),
         {"record 1 (QUOTED): unknown element \"X\\\"\", skipped"},
         false},
        {"mixed-case symbol", record("", "MIXED", {{1, "Al"}}), {}, true},
        {"placeholder symbol", record("", "ALUMINUM (NON-REACTIVE)", {{1, "U4"}}), {}, true},
    };
    for (const auto& [what, line, warnings, read] : cases) {
        const auto result = parse(line);
        EXPECT_EQ(result.ingredients.size(), read ? 1U : 0U) << what;
        EXPECT_EQ(result.warnings, warnings) << what;
    }
}

TEST(QorcodedReader, ALineCutShortKeepsWhatItHolds) {
    // Ends after column 49, the end of the second element group.
    const auto line = record("", "CUT SHORT", {{2, "C"}, {6, "H"}, {1, "O"}}, -500, ".0400").substr(0, 49);
    const auto result = parse(line);
    ASSERT_EQ(result.ingredients.size(), 1U);
    const auto& ingredient = result.ingredients[0];
    ASSERT_EQ(ingredient.formula.size(), 2U);
    EXPECT_EQ(symbol_of(ingredient.formula[1].first), "H");
    // Columns 70 to 80 are gone, and a missing number reads as zero instead of dropping the
    // record.
    EXPECT_EQ(ingredient.dhf_cal_g, 0.0);
    EXPECT_EQ(ingredient.density_g_cc, 0.0);
}

TEST(QorcodedReader, FormulaKeepsRepeatedSymbolsAndOddCounts) {
    // H appears twice and stays as two entries, 111 and 112, not one of 223. A negative count is
    // kept too, unlike a zero one.
    const auto result = parse(record("", "CASTOR DIOL", {{57, "C"}, {111, "H"}, {9, "O"}, {112, "H"}, {-1, "N"}}));
    ASSERT_EQ(result.ingredients.size(), 1U);
    const auto& formula = result.ingredients[0].formula;
    ASSERT_EQ(formula.size(), 5U);
    EXPECT_EQ(symbol_of(formula[1].first), "H");
    EXPECT_EQ(formula[1].second, 111.0);
    EXPECT_EQ(symbol_of(formula[3].first), "H");
    EXPECT_EQ(formula[3].second, 112.0);
    EXPECT_EQ(formula[4].second, -1.0);
}

TEST(QorcodedReader, UnreadableNumbersReadAsZero) {
    // Offsets are one less than columns: 69 is column 70, 74 is column 75 and 39 is column 40.
    // Each replacement is as long as what it replaces, so the other fields keep their places.
    auto line = record("", "ODD NUMBERS", {{3, "C"}}, -1, ".0500");
    line.replace(69, 5, "  1.5");   // a heat of formation with a decimal point is read as it stands
    line.replace(74, 6, "  abc ");  // a density that is no number
    auto result = parse(line);
    ASSERT_EQ(result.ingredients.size(), 1U);
    EXPECT_EQ(result.ingredients[0].dhf_cal_g, 1.5);
    EXPECT_EQ(result.ingredients[0].density_g_cc, 0.0);
    for (const char* count : {"inf", "1d0", "0x1"}) {  // not the usual notation: the group is empty, so is the formula
        line.replace(39, 3, count);
        EXPECT_TRUE(parse(line).ingredients.empty()) << count;
    }
}

TEST(QorcodedReader, LineNumbersCountEveryLineAndEitherLineEnd) {
    // Lines are numbered from 1: header 1, blank 2, FIRST 3, continuation 4, SECOND 5. Skipped
    // lines have to count, or `qor_id` would be 1 and 2. The continuation does not change the name
    // FIRST.
    const std::string text = "* header\n\n" + record("", "FIRST", {{1, "C"}}) + "\n+    CONTINUED NAME\n" +
                             record("", "SECOND", {{1, "H"}});  // no final line feed
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    for (const auto& version : {text, crlf}) {
        const auto result = parse(version);
        ASSERT_EQ(result.ingredients.size(), 2U);
        EXPECT_EQ(result.ingredients[0].name, "FIRST");
        EXPECT_EQ(result.ingredients[0].qor_id, 3U);
        EXPECT_EQ(result.ingredients[1].name, "SECOND");
        EXPECT_EQ(result.ingredients[1].qor_id, 5U);
    }
    const auto empty = parse("");
    EXPECT_TRUE(empty.ingredients.empty() && empty.warnings.empty());
}

TEST(QorcodedReader, FlagsEndingInsideACharacterAreEmptyAndNoComment) {
    // "*AB" and then "é": the first four bytes end inside the character.
    auto line = record("", "CARBON", {{1, "C"}});
    // "é" takes two bytes, so five bytes replace four, and erasing one blank of the number field
    // brings the name back to column 10. The flag field then holds "*AB" and half a character and
    // reads as empty: the star starts no comment, A gives no category, and CARBON matches no name
    // rule.
    line.replace(0, 4, "*AB\xC3\xA9");
    line.erase(5, 1);
    const auto result = parse(line);
    ASSERT_EQ(result.ingredients.size(), 1U);
    EXPECT_EQ(result.ingredients[0].category, IngredientCategory::Other);
}

}  // namespace
