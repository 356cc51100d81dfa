/*
 * Builds small species texts in fixed columns and checks what janinput::parse and its field
 * readers make of them. The helpers stack up: header() and coefficients() each lay out one line
 * through line(), and block() joins a header with its two coefficient lines. Tests of whole files
 * string such blocks together after PREAMBLE and read them through parsed(), while the error test
 * calls parse itself to look at the failure. Numbers and element pairs have no separators, so one
 * character too many or too few in such a text shifts what follows it into the wrong columns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/species.hpp"
#include "tavix_data/janinput.hpp"

namespace {

using tavix_core::species::Phase;
using tavix_core::species::SpeciesSet;
using tavix_data::cea::ParseError;
namespace janinput = tavix_data::janinput;

// An 80-column line with each text placed at its 1-based column.
std::string line(std::initializer_list<std::pair<std::size_t, std::string_view>> fields) {
    std::string out(80, ' ');
    // A later field overwrites an earlier one where they overlap, and a text running past column
    // 80 makes the line longer.
    for (const auto& [column, text] : fields) out.replace(column - 1, text.size(), text);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\r\n";
}

// Right-aligns the serial in the six columns 73-78: 41 becomes four blanks and "41". The number
// may have at most six characters, because the subtraction is unsigned and would wrap.
std::string serial_text(long serial) {
    std::string text = std::to_string(serial);
    return std::string(6 - text.size(), ' ') + text;
}

// `pairs` is columns 48-71 as written, e.g. "AL 2O  3".
std::string header(std::string_view name, std::string_view phase, std::string_view pairs, long serial,
                   std::string_view letter = "-A") {
    // line() gets only views, so the serial text has to stay alive until it returns.
    const std::string serial_field = serial_text(serial);
    return line({{1, name}, {35, phase}, {48, pairs}, {73, serial_field}, {79, letter}});
}

// `numbers` is columns 1-52 as written; `bounds` columns 53-65.
std::string coefficients(std::string_view numbers, std::string_view bounds, long serial, std::string_view letter) {
    const std::string serial_field = serial_text(serial);
    // Four numbers of 13 characters fill columns 1-52 exactly, and bounds such as "  298 TO 1000"
    // take 13 more.
    return line({{1, numbers}, {53, bounds}, {73, serial_field}, {79, letter}});
}

// One block with a plain fit: cp = a + b tau, over 298-1000 K or the bounds given.
std::string block(std::string_view head, long serial, std::string_view bounds = "  298 TO 1000",
                  std::string_view first = "0.6000000E+010.1000000E+010.0000000E+000.0000000E+00",
                  std::string_view second = "0.0000000E+00-.1000000E+010.5000000E+02-.1500000E+02") {
    // The eight numbers are the coefficients a to g and then the heat of formation in kcal/mol, so
    // the defaults give a = 6, b = 1, f = -1, g = 50 and a heat of -15. Both lines repeat the
    // bounds and the serial.
    return std::string(head) + coefficients(first, bounds, serial, "-B") + coefficients(second, bounds, serial, "-C");
}

// The tables ahead of the records, which are never read.
const std::string PREAMBLE = " 1H 1\r\n 3LI2\r\n  0\r\n2 1\r\n222\r\n 0\r\n&1\r\n*1\r\n+1\r\n-1\r\n";
// The blank first line has no serial and so ends the read before the table lines below it.
const std::string TRAILER = "\r\n\r\n   0AL        3.E-18\r\n   3\r\n\x1a";

// Throws on a parse error, so a test that expects success fails with the parser's own message
// instead of reading an empty result.
SpeciesSet parsed(std::string_view text) {
    auto result = janinput::parse(text);
    if (!result) throw std::runtime_error(result.error().debug_text());
    return std::move(result).value();
}

// The symbol must be in the element table, since the lookup is dereferenced unchecked.
std::size_t row(std::string_view symbol) {
    return *tavix_core::elements::lookup(symbol);
}

// The name is built from the pairs, not from the descriptive text, which ends up in the comment. A
// count of 1 is left out, "&" marks (C), "*" marks (L), and a gas gets no mark.
TEST(JaninputReader, NamesSpeciesFromFormulaChargeAndPhase) {
    struct Case {
        std::string_view phase;
        std::string_view pairs;
        std::string_view name;
        std::int32_t charge;
        std::vector<tavix_core::species::FormulaTerm> formula;
    };
    // Pairs are four columns each, two for the symbol and two for the count. "O  1-  2" is one O
    // and a "-" counted twice, so the charge is -2 and the name "O--". Where only charge is left,
    // as in "+  1", the name starts with E and the formula is empty.
    const Case cases[] = {
        {"(C)", "AL 2O  3", "Al2O3&", 0, {{row("AL"), 2.0}, {row("O"), 3.0}}},
        {"(G)", "AL 1+  1", "Al+", 1, {{row("AL"), 1.0}}},
        {"(G)", "E  1-  1", "E-", -1, {}},
        {"(C)", "K  2S  1", "K2S&", 0, {{row("K"), 2.0}, {row("S"), 1.0}}},
        {"(L)", "AL 1", "Al*", 0, {{row("AL"), 1.0}}},
        {"(G)", "CL 1", "Cl", 0, {{row("CL"), 1.0}}},
        {"(G)", "U3 1", "U3", 0, {{row("U3"), 1.0}}},
        {"(G)", "O  1-  2", "O--", -2, {{row("O"), 1.0}}},
        {"(G)", "ca 1", "Ca", 0, {{row("CA"), 1.0}}},                               // symbols are upper-cased
        {"(G)", "H  0C  1   2O  2", "CO2", 0, {{row("C"), 1.0}, {row("O"), 2.0}}},  // zero count, blank symbol
        {"(G)", "+  1", "E+", 1, {}},
    };
    for (const auto& c : cases) {
        const SpeciesSet set = parsed(PREAMBLE + block(header("Some name", c.phase, c.pairs, 1), 1) + TRAILER);
        ASSERT_EQ(set.size(), 1u) << c.name;
        EXPECT_EQ(set[0].name, c.name);
        EXPECT_EQ(set[0].comment, "Some name");
        EXPECT_EQ(set[0].charge, c.charge) << c.name;
        EXPECT_EQ(set[0].formula, c.formula) << c.name;
    }
}

// Two neighbouring blocks with one serial become one species with two intervals. The second
// block's last number is -1, so a heat of -400.5 proves that the first block's value was kept.
TEST(JaninputReader, ReadsABlockAsALegacyFitWithTheHeatOfFormationOfTheFirstBlock) {
    const long serial = 41;
    const std::string text = PREAMBLE +
                             block(header("Aluminum Oxide, Alpha", "(C)", "AL 2O  3", serial), serial, "  298 TO 1000",
                                   "0.6713478E+01-.1294182E+010.2045995E+010.8191614E+00",
                                   "-.2000000E+00-.4000000E+030.1200000E+02-.4005000E+03") +
                             block(header("Aluminum Oxide, Alpha", "(C)", "AL 2O  3", serial, "-D"), serial,
                                   " 1000 TO 2327", "0.3000000E+020.0000000E+000.0000000E+000.0000000E+00",
                                   "0.0000000E+00-.4100000E+030.2000000E+02-.1000000E+01") +
                             TRAILER;
    const SpeciesSet set = parsed(text);
    ASSERT_EQ(set.size(), 1u);
    const auto& species = set[0];
    EXPECT_EQ(species.phase, Phase::Solid);
    EXPECT_DOUBLE_EQ(species.dhf_kcal_mol, -400.5);
    ASSERT_EQ(species.mixture_state.intervals.size(), 2u);
    const auto& lower = species.mixture_state.intervals[0];
    EXPECT_EQ(lower.fit.form, tavix_core::thermo::ThermoFit::Form::Legacy);
    const std::vector<double> a_to_g(lower.fit.coefficients.begin(), lower.fit.coefficients.begin() + 7);
    // Compared exactly, so the reader must turn each text into the same double as the literal. The
    // eighth number is the heat of formation and is not looked at here.
    EXPECT_EQ(a_to_g, (std::vector<double>{6.713478, -1.294182, 2.045995, 0.8191614, -0.2, -400.0, 12.0}));
    EXPECT_EQ(lower.t_low, 298.0);
    EXPECT_EQ(lower.t_high, 1000.0);
    EXPECT_EQ(species.mixture_state.intervals[1].t_low, 1000.0);
    EXPECT_EQ(species.mixture_state.intervals[1].t_high, 2327.0);
    EXPECT_EQ(species.mixture_state.intervals[1].fit.coefficients[0], 30.0);
}

// A species holds at most two blocks, so three blocks split into two and one. Both species take
// the name from the same header, which means names are not unique in the set.
TEST(JaninputReader, AThirdBlockOfTheSameSerialBecomesASpeciesOfItsOwn) {
    const std::string head = header("Magnesium", "(G)", "MG 2", 1289);
    const std::string text = PREAMBLE + block(head, 1289, "  298 TO 2000") + block(head, 1289, " 2000 TO 4000") +
                             block(head, 1289, " 4000 TO 6000") + TRAILER;
    const SpeciesSet set = parsed(text);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].name, "Mg2");
    EXPECT_EQ(set[1].name, "Mg2");
    ASSERT_EQ(set[0].mixture_state.intervals.size(), 2u);
    EXPECT_EQ(set[0].mixture_state.intervals[1].t_high, 4000.0);
    ASSERT_EQ(set[1].mixture_state.intervals.size(), 1u);
    EXPECT_EQ(set[1].mixture_state.intervals[0].t_low, 4000.0);
}

// Only a copy directly after its block is dropped. Red comes twice in a row and gives one species
// with one interval, while cryolite comes back after another serial and counts again: four blocks,
// three species.
TEST(JaninputReader, AnIdenticalSecondBlockIsDroppedAndARepeatElsewhereIsASecondSpecies) {
    const std::string red = block(header("Phosphorus, Red, IV", "(C)", "P  1", 1731), 1731);
    const std::string cryolite = block(header("Cryolite, Beta", "(C)", "NA 3AL 1F  6", 1535), 1535);
    const SpeciesSet set = parsed(PREAMBLE + cryolite + red + red + cryolite + TRAILER);
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[1].name, "P&");
    EXPECT_EQ(set[1].mixture_state.intervals.size(), 1u);
    EXPECT_EQ(set[0].name, "Na3AlF6&");
    EXPECT_EQ(set[2].name, "Na3AlF6&");
}

// The input order is solid, gas, liquid, gas. The gases move to the front, and within each group
// the file order stays, so A still comes before C.
TEST(JaninputReader, PutsGasesFirstInFileOrder) {
    const std::string text = PREAMBLE + block(header("A", "(C)", "AL 1", 1), 1) +
                             block(header("B", "(G)", "AL 1", 2), 2) + block(header("C", "(L)", "AL 1", 3), 3) +
                             block(header("D", "(G)", "O  1", 4), 4) + TRAILER;
    const SpeciesSet set = parsed(text);
    std::vector<std::string> comments;
    for (const auto& species : set) comments.push_back(species.comment);
    EXPECT_EQ(comments, (std::vector<std::string>{"B", "D", "A", "C"}));
    EXPECT_EQ(set.gas_count(), 2u);
}

TEST(JaninputReader, WhereReadingStartsAndStops) {
    // No (C), (G) or (L) in columns 35-37 anywhere: nothing to read.
    EXPECT_EQ(parsed(PREAMBLE + TRAILER).size(), 0u);
    EXPECT_EQ(parsed("").size(), 0u);
    // A blank serial field ends the read, even with records after it.
    const std::string no_serial = line({{1, "Stray"}, {35, "(G)"}, {48, "O  1"}});
    const std::string text = PREAMBLE + block(header("First", "(G)", "O  1", 1), 1) + no_serial +
                             block(header("Second", "(G)", "O  2", 2), 2) + TRAILER;
    const SpeciesSet set = parsed(text);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].comment, "First");
    // The text may simply end after a record.
    EXPECT_EQ(parsed(PREAMBLE + block(header("Last", "(G)", "O  1", 1), 1)).size(), 1u);
}

TEST(JaninputReader, ErrorsNameTheLine) {
    // The preamble has 10 lines: the first record header is line 11.
    const std::string good = block(header("Oxygen", "(G)", "O  2", 7), 7);
    // A header with only one of its two coefficient lines.
    const std::string cut_short =
        header("Oxygen", "(G)", "O  2", 7) + coefficients("0.1E+01", "  298 TO 1000", 7, "-B");
    struct Case {
        std::string text;
        std::uint32_t line;
        std::string msg;
    };
    const Case cases[] = {
        {PREAMBLE + block(header("Odd", "(G)", "O  2", 5), 5) + header("Odd", "(X)", "O  2", 6), 14,
         "unknown phase \"X\" (serial 6)"},
        {PREAMBLE + block(header("Odd", "(G)", "O  2", 5), 5) + line({{35, "( )"}, {73, "     6"}}), 14,
         "unknown phase \"\" (serial 6)"},
        {PREAMBLE + good + header("Odd", "(G)", "O  1QQ 1", 8), 14, "unknown element \"QQ\" (serial 8)"},
        {PREAMBLE + good + cut_short, 15, "truncated coefficient lines"},
        {PREAMBLE + header("Oxygen", "(G)", "O  2", 7), 12, "truncated coefficient lines"},
        // A record cut short leaves a coefficient line where a header belongs.
        {PREAMBLE + cut_short + good, 14, "unknown phase \"E\" (serial 7)"},
    };
    for (const auto& c : cases) {
        auto result = janinput::parse(c.text);
        ASSERT_FALSE(result) << c.msg;
        EXPECT_EQ(result.error(), (ParseError{c.line, c.msg}));
    }
}

TEST(JaninputReader, HeaderAndNumberFields) {
    const std::string head = header("Aluminum, Ion+", "(G)", "AL 1+  1", 12);
    // The outer result tells whether the line could be read, and the optional inside it whether
    // the line is a header at all.
    const auto read = janinput::parse_header(head, 3);
    ASSERT_TRUE(read);
    const auto& found = *read;
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "Aluminum, Ion+");
    EXPECT_EQ(found->serial, 12);
    EXPECT_EQ(found->charge, 1);
    EXPECT_EQ(found->phase, Phase::Gas);
    // Serial 0 or unreadable: not a header, whatever else the line holds.
    for (const std::string_view serial : {"     0", "      ", "   1.5", "  12AB"}) {
        // The phase "(X)" would be an error on a real header, so getting no error shows that the
        // serial is judged first.
        const auto none = janinput::parse_header(line({{35, "(X)"}, {73, serial}}), 1);
        ASSERT_TRUE(none) << serial;
        EXPECT_FALSE(none->has_value()) << serial;
    }

    // The third field is unreadable and gives 0 without disturbing its neighbours.
    const auto numbers = janinput::parse_coeffs("0.6713478E+01-.1294182E+01     junk    0.8191614E+00  298 TO 6000");
    EXPECT_EQ(numbers.numbers, (std::array<double, 4>{6.713478, -1.294182, 0.0, 0.8191614}));
    EXPECT_EQ(numbers.t_low, 298.0);
    EXPECT_EQ(numbers.t_high, 6000.0);
    // Fields beyond the end of a short line, bounds included, also read as 0.
    const auto short_line = janinput::parse_coeffs("0.1E+01");
    EXPECT_EQ(short_line.numbers, (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(short_line.t_high, 0.0);

    // A text must be a whole number from end to end, apart from blanks around it. Anything else,
    // overflow included, gives 0, so 0 cannot be told from a failure; parse_header relies on this
    // to refuse such serials.
    const std::pair<std::string_view, std::int64_t> whole[] = {
        {"  12", 12},
        {" -7 ", -7},
        {"+5", 5},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"1.5", 0},
        {"12a", 0},
        {"99999999999999999999", 0},
        {"9223372036854775807", INT64_MAX},
    };
    for (const auto& [text, value] : whole) EXPECT_EQ(janinput::parse_i(text), value) << text;
}

}  // namespace
