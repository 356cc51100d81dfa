/*
 * Reads a fixed-column ingredient table, one ingredient per line, into engine ingredients plus a
 * list of warnings. Each line is cut by column into flags, name, six element groups, heat and
 * density; category_of then chooses the category from the flags, or from words in the name when
 * the flags are blank. Parsing never stops at a bad line: an unknown element drops that record
 * with a warning, and a line without a name or a usable formula is passed over silently.
 */
#include "tavix_data/qorcoded.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "tavix_core/constants.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/columns.hpp"

namespace tavix_data::qorcoded {
namespace {

using tavix_core::ingredient::Ingredient;
using tavix_core::ingredient::IngredientCategory;
namespace text = tavix_core::text;

constexpr std::size_t ELEMENT_GROUPS = 6;
// Each group is a three-column count followed by a two-column symbol. The first group takes
// columns 40-42 and 43-44, and the sixth takes 65-67 and 68-69, ending just before the heat field
// at column 70.
constexpr std::size_t FIRST_GROUP_COLUMN = 40;
constexpr std::size_t GROUP_WIDTH = 5;

bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
    for (const auto word : words) {
        if (name.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// The file's numbers are plain decimals: a Fortran "D" exponent, which the CEA files use, is no
// number here. Whatever does not read is 0.
double number_or_zero(std::string_view raw) {
    if (raw.find_first_of("Dd") != std::string_view::npos) return 0.0;
    return cea::parse_d(raw).value_or(0.0);
}

}  // namespace

IngredientCategory category_of(std::string_view flags, std::string_view name) {
    // The category of each flag letter from 'A' on; any other letter is Other.
    static constexpr std::array BY_FLAG = {
        IngredientCategory::Air,      IngredientCategory::Fuel,
        IngredientCategory::Oxidizer, IngredientCategory::Monopropellant,
        IngredientCategory::Metal,    IngredientCategory::Oxidizer,
        IngredientCategory::Binder,   IngredientCategory::Curative,
        IngredientCategory::Additive, IngredientCategory::Explosive,
    };
    const auto trimmed = text::trim(flags);
    if (!trimmed.empty()) {
        // A character below 'A' wraps to a huge unsigned index, so the single upper bound check
        // rejects it too. 'C' gives index 2, Oxidizer; '1' and lower-case 'c' both give Other. A
        // flag that is present settles the category, and the name is then not consulted.
        const auto letter = static_cast<std::size_t>(static_cast<unsigned char>(trimmed.front()) - 'A');
        return letter < BY_FLAG.size() ? BY_FLAG[letter] : IngredientCategory::Other;
    }
    const auto upper = text::upper_ascii(name);
    // Oxidizer words are tried before binder words, so a name such as "POLYVINYL NITRATE" counts
    // as an oxidizer although it also contains "POLY".
    if (contains_any(upper, {"PERCHLORATE", "NITRATE", "NITRITE", "PEROXIDE", "CHLORATE", "OXIDIZER"})) {
        return IngredientCategory::Oxidizer;
    }
    if (contains_any(upper, {"HTPB", "PBAN", "POLY", "RUBBER", "EPOXY", "RESIN", "CELLULOSE", "PVC"})) {
        return IngredientCategory::Binder;
    }
    return IngredientCategory::Other;
}

ParseResult parse(std::string_view whole) {
    ParseResult result;
    const auto lines = split_lines(whole);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto line = lines[index];
        const auto line_number = static_cast<std::uint32_t>(index + 1);

        const auto flags = raw_field(line, 1, 4);
        if (!flags.empty() && (flags.front() == '*' || flags.front() == '+')) continue;
        const auto name = field(line, 10, 39);
        if (name.empty()) continue;

        Ingredient ingredient;
        std::optional<std::string_view> unknown_symbol;
        for (std::size_t group = 0; group < ELEMENT_GROUPS; ++group) {
            const auto first = FIRST_GROUP_COLUMN + group * GROUP_WIDTH;
            const double count = number_or_zero(raw_field(line, first, first + 2));
            const auto symbol = field(line, first + 3, first + 4);
            // A zero or unreadable count discards the group before its symbol is looked up, so an
            // unknown symbol with no count raises no warning.
            if (count == 0.0 || symbol.empty()) continue;
            if (const auto row = tavix_core::elements::lookup(symbol)) {
                ingredient.formula.emplace_back(*row, count);
            } else {
                unknown_symbol = symbol;  // the last unknown one is the one reported
            }
        }
        // Tested before the empty formula, so a record made up only of unknown elements is still
        // reported. A partly known formula is dropped as well, not kept incomplete.
        if (unknown_symbol) {
            result.warnings.push_back("record " + std::to_string(line_number) + " (" + std::string(name) +
                                      "): unknown element " + text::debug_quote(*unknown_symbol) + ", skipped");
            continue;
        }
        if (ingredient.formula.empty()) continue;

        ingredient.name = std::string(name);
        // An unreadable heat or density becomes 0 and does not reject the record.
        ingredient.dhf_cal_g = number_or_zero(raw_field(line, 70, 74));
        ingredient.density_g_cc = number_or_zero(raw_field(line, 75, 80)) * tavix_core::constants::G_CC_PER_LB_IN3;
        ingredient.category = category_of(flags, name);
        ingredient.source = "QORCODED.DAF";
        // The id is the line's position in the whole text, counted from 1 with skipped lines
        // included, so inserting a line shifts the ids of all records after it.
        ingredient.qor_id = line_number;
        result.ingredients.push_back(std::move(ingredient));
    }
    return result;
}

}  // namespace tavix_data::qorcoded
