/*
 * Tests the parser for fixed-column thermo text, the species set joined from two data files, the
 * run-once builder that holds such a set, and the physics of the bismuth data. Texts come from the
 * record helpers or a data file, pass through parsed() or failure(), and the resulting species or
 * error is compared field by field. The small texts depend on exact column widths, so one
 * character more or less in a helper shifts what the parser reads. Files and reference values use
 * joules, while parsed species and their fits use calories, hence the factors 4184 and 4.184.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/species.hpp"
#include "tavix_data/built_once.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/columns.hpp"
#include "tavix_data/files.hpp"

namespace {

using tavix_core::species::Phase;
using tavix_core::species::Species;
using tavix_core::species::SpeciesSet;
using tavix_data::cea::ParseError;

// Turns a parse error into an exception with its line and message, which gtest reports as a
// failure of the running test. Callers pass temporary strings and keep the set, so the set must
// not refer back to the text.
SpeciesSet parsed(std::string_view text) {
    auto result = tavix_data::cea::parse(text);
    if (!result) throw std::runtime_error(result.error().debug_text());
    return std::move(result).value();
}

ParseError failure(std::string_view text) {
    auto result = tavix_data::cea::parse(text);
    if (result) return ParseError{0, "<parsed without error>"};
    return result.error();
}

std::vector<std::string> names(const SpeciesSet& set) {
    std::vector<std::string> out;
    for (const auto& species : set) out.push_back(species.name);
    return out;
}

// Returns the first exact, case-sensitive match, or null if there is none. The pointer leads into
// the set, so the set must outlive it.
const Species* find(const SpeciesSet& set, std::string_view name) {
    const auto found = std::find_if(set.begin(), set.end(), [&](const Species& s) { return s.name == name; });
    return found == set.end() ? nullptr : &*found;
}

std::size_t row(std::string_view symbol) {
    return *tavix_core::elements::lookup(symbol);
}

// Records laid out column for column as thermo.inp writes them.
const std::string HEADER = "thermo\n    200.00   1000.00   6000.00  20000.   9/8/2021\n";
// The upper bound is read from columns 12-21, here "   1000.00"; the last zero is in column 22 and
// the 7 touching it in column 23, so neither disturbs the value. Eight exponents of five columns
// each follow.
const std::string T_LINE = "    200.000   1000.0007 -2.0 -1.0  0.0  1.0  2.0  3.0  4.0  0.0         8468.102\n";
const std::string COEFFICIENTS_1 = " 1.000000000D+00 2.000000000D+00 2.500000000D+00 4.000000000D-03 5.000000000D-06\n";
// Fields are 16 columns wide. The seven values before the blank field and the two after it make up
// the nine coefficients.
const std::string COEFFICIENTS_2 = " 6.000000000D-09 7.000000000D-12                 8.000000000D+03 9.000000000D+00\n";

// Pairs start at column 11, the phase sits in columns 51-52 and the heat in 66-80. A pair is two
// columns of symbol and six of count, as in "C   1.00", so five fit before resize() cuts them.
// Replacements for phase and intervals need two characters and for heat fifteen, or the columns
// shift.
std::string formula_line(std::string_view pairs, std::string_view phase = " 0", std::string_view intervals = " 1",
                         std::string_view heat = "    -110535.196") {
    std::string line = std::string(intervals) + " g 9/99 " + std::string(pairs);
    line.resize(50, ' ');
    return line + std::string(phase) + "   28.0101000" + std::string(heat) + "\n";
}

// Builds a one-interval record of five lines. The title is padded to 24 columns because the
// comment is read from column 25; a longer name would be cut.
std::string record(std::string_view name, std::string_view pairs, std::string_view phase = " 0") {
    std::string title(name);
    title.resize(24, ' ');
    return title + "Test record.\n" + formula_line(pairs, phase) + T_LINE + COEFFICIENTS_1 + COEFFICIENTS_2;
}

// ---- NASA's thermo.inp ----

TEST(CeaThermoInp, GivesTheProductSpeciesNasaPublishes) {
    const SpeciesSet set = parsed(tavix_data::data_file("thermo.inp"));
    ASSERT_EQ(set.size(), 2023u);
    EXPECT_EQ(set.gas_count(), 1262u);
    const auto count = [&](auto predicate) { return std::count_if(set.begin(), set.end(), predicate); };
    EXPECT_EQ(count([](const Species& s) { return s.phase == Phase::Solid; }), 478);
    EXPECT_EQ(count([](const Species& s) { return s.phase == Phase::Liquid; }), 283);
    EXPECT_EQ(count([](const Species& s) { return s.charge != 0; }), 216);
    // The seven "Inert" records use the made-up symbols IH, IO, IC and are the only ones dropped.
    EXPECT_EQ(count([](const Species& s) { return s.name.starts_with("Inert"); }), 0);
    EXPECT_EQ(set[0].name, "e-");
}

TEST(CeaThermoInp, ReadsChargesFormulasPhasesAndFitsAsWritten) {
    const SpeciesSet set = parsed(tavix_data::data_file("thermo.inp"));

    const Species& electron = *find(set, "e-");
    // Electrons are no formula entry: their count goes into the charge with the sign turned, so
    // one electron gives -1 and an empty formula.
    EXPECT_EQ(electron.charge, -1);
    EXPECT_TRUE(electron.formula.empty());
    EXPECT_EQ(electron.mixture_state.intervals.size(), 3u);

    const Species& argon_ion = *find(set, "Ar+");
    EXPECT_EQ(argon_ion.charge, 1);
    ASSERT_EQ(argon_ion.formula.size(), 1u);
    EXPECT_EQ(argon_ion.formula[0], (std::pair<std::size_t, double>{row("AR"), 1.0}));
    // The file gives J/mol and the species holds kcal/mol: 1526778.407 / 4184 is about 364.909.
    EXPECT_NEAR(argon_ion.dhf_kcal_mol, 1526778.407 / 4184.0, 1e-9);
    // Only columns 25-80 are the comment; thermo.inp starts its text at column 19.
    EXPECT_EQ(argon_ion.comment, "1971. IP:Moore,1970a. Gordon,1999.");

    const Species& water = *find(set, "H2O(L)");
    EXPECT_EQ(water.phase, Phase::Liquid);
    ASSERT_EQ(water.formula.size(), 2u);
    EXPECT_EQ(water.formula[0], (std::pair<std::size_t, double>{row("H"), 2.0}));
    EXPECT_EQ(water.formula[1], (std::pair<std::size_t, double>{row("O"), 1.0}));
    const auto& first = water.mixture_state.intervals.front();
    EXPECT_EQ(first.t_low, 273.15);
    EXPECT_EQ(first.t_high, 373.15);
    EXPECT_EQ(first.fit.coefficients[0], 1.326371304e+09);

    const Species& alumina = *find(set, "AL2O3(a)");
    EXPECT_EQ(alumina.phase, Phase::Solid);
    EXPECT_NEAR(alumina.dhf_kcal_mol, -1675.7 / 4.184, 1e-9);
    // Columns 12-21 of the T line hold the upper bound without its last decimal.
    EXPECT_EQ(find(set, "AL(cr)")->mixture_state.intervals.back().t_high, 933.61);
}

// ---- The joined CEA set ----

TEST(CeaSpecies, JoinsTheBismuthSupplementBehindEachPhaseGroup) {
    const SpeciesSet nasa = parsed(tavix_data::data_file("thermo.inp"));
    const SpeciesSet& set = tavix_data::cea_species();
    ASSERT_EQ(set.size(), 2035u);
    ASSERT_EQ(set.gas_count(), 1267u);

    const auto all = names(set);
    const auto nasa_names = names(nasa);
    // Gases come first in a set, so gas_count() marks the border. The joined order is 1262 NASA
    // gases, 5 bismuth gases, 761 NASA condensed species from index 1267 and 7 bismuth ones, 2035
    // in total. The fixed offsets hold only for these sizes, so the sizes are asserted first.
    const auto gas_end = nasa_names.begin() + static_cast<std::ptrdiff_t>(nasa.gas_count());
    EXPECT_TRUE(std::equal(nasa_names.begin(), gas_end, all.begin()));
    const std::vector<std::string> bismuth_gases{"Bi", "Bi2", "BiO", "BiCL", "BiCL3"};
    EXPECT_TRUE(std::equal(bismuth_gases.begin(), bismuth_gases.end(), all.begin() + 1262));
    EXPECT_TRUE(std::equal(gas_end, nasa_names.end(), all.begin() + 1267));
    const std::vector<std::string> bismuth_condensed{"Bi(cr)",   "Bi(L)",     "Bi2O3(a)", "Bi2O3(d)",
                                                     "Bi2O3(L)", "BiCL3(cr)", "BiCL3(L)"};
    EXPECT_TRUE(std::equal(bismuth_condensed.begin(), bismuth_condensed.end(), all.end() - 7));

    EXPECT_EQ(&tavix_data::cea_species(), &set);
}

TEST(CeaSpecies, TwoThreadsAskingAtOnceShareOneBuild) {
    // A fresh table is needed, because an earlier test may already have built the shared set
    // behind cea_species().
    tavix_data::BuiltOnce<SpeciesSet> table;
    std::atomic<int> builds = 0;
    const auto build = [&] {
        ++builds;
        return tavix_data::build_cea_species();
    };
    // The latch releases both threads together, so their get() calls overlap as far as the
    // scheduler allows. Each thread writes its own slot of seen, and the joins make both writes
    // visible to the checks.
    std::latch start(2);
    const SpeciesSet* seen[2] = {};
    const auto ask = [&](int which) {
        start.arrive_and_wait();
        seen[which] = &table.get(build);
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->size(), 2035u);
}

// An exception must leave the table empty and ready for another try. The first call throws, the
// second stores 42, and the third returns the stored value without running the build, which leaves
// attempts at 2.
TEST(BuiltOnce, AFailedBuildIsRetriedByTheNextCaller) {
    tavix_data::BuiltOnce<int> table;
    int attempts = 0;
    const auto build = [&]() -> int {
        if (++attempts == 1) throw std::runtime_error("first build fails");
        return 42;
    };
    EXPECT_THROW(table.get(build), std::runtime_error);
    EXPECT_EQ(table.get(build), 42);
    EXPECT_EQ(table.get(build), 42);
    EXPECT_EQ(attempts, 2);
}

// ---- Numbers ----

TEST(CeaParseD, ReadsFortranNumbersAndNamesTheFieldAsWritten) {
    // Blank fields read as 0.0 and are no error. Values out of range do not fail either: 1D400
    // becomes infinity and -1d-400 a zero.
    const std::pair<std::string_view, double> numbers[] = {
        {"2.500000000D+00", 2.5},
        {"2.500000000d+00", 2.5},
        {"  -1.5E-3 ", -1.5e-3},
        {"", 0.0},
        {"     ", 0.0},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1D400", INFINITY},
        {"-1d-400", -0.0},
    };
    for (const auto& [text, expected] : numbers) {
        const auto value = tavix_data::cea::parse_d(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(*value, expected) << text;
    }
    // Messages quote the field untrimmed, so the leading blank of " 1.234 D+02" survives, and a
    // quote inside it gets a backslash. std::from_chars by itself would accept "inf" and refuse
    // the plus in "+7"; parse_d must do the opposite in both cases.
    const std::pair<std::string_view, std::string_view> failures[] = {
        {" 1.234 D+02", "bad number \" 1.234 D+02\": invalid float literal"},
        {"abc", "bad number \"abc\": invalid float literal"},
        {"1.0E", "bad number \"1.0E\": invalid float literal"},
        {".", "bad number \".\": invalid float literal"},
        {"inf", "bad number \"inf\": invalid float literal"},
        {"0x10", "bad number \"0x10\": invalid float literal"},
        {"1\"2", "bad number \"1\\\"2\": invalid float literal"},
    };
    for (const auto& [text, message] : failures) {
        const auto value = tavix_data::cea::parse_d(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().message, message);
    }
}

// The literals include cases where a shortcut can miss by one bit. 9007199254740993 is 2^53 + 1,
// halfway between two doubles, and must round to the even one, 9007199254740992. 1E22 is the
// largest power of ten that a double holds exactly; 1E23 is just beyond.
TEST(CeaParseD, RoundsEveryLiteralAsFromCharsDoes) {
    // Short literals take a fast path; long mantissas, far exponents and the range limits do not.
    const char* literals[] = {
        "1.133098842E+01",
        "-5.237499891E-12",
        "1.247409311E+06",
        "0.1",
        "-0.0",
        "123456789.123456789",
        "9007199254740993",
        "1.7976931348623157E308",
        "4.9E-324",
        "2.2250738585072014E-308",
        "123456789012345678901234567890",
        "0.000000000000000000000000001234",
        "1E22",
        "1E23",
        "8.31451",
        "3.0000000000000000000000001",
    };
    for (const char* literal : literals) {
        const std::string_view text(literal);
        // from_chars does not know the Fortran D, so it reads the E spelling and parse_d gets the
        // same digits with D. New literals must stay within the range of double, since from_chars
        // leaves expected at 0.0 on a range error.
        double expected = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        std::string fortran(text);
        std::replace(fortran.begin(), fortran.end(), 'E', 'D');
        const auto value = tavix_data::cea::parse_d(fortran);
        ASSERT_TRUE(value) << literal;
        EXPECT_EQ(*value, expected) << literal;
        EXPECT_EQ(std::signbit(*value), std::signbit(expected)) << literal;
    }
}

TEST(Columns, FieldsAreByteColumnsCutAtTheLineEnd) {
    using tavix_data::field;
    using tavix_data::raw_field;
    // Columns count from 1 and both ends are included. A range running past the line is shortened
    // and one starting past it is empty, so short lines need no check by the caller. field() also
    // trims the outer blanks but keeps inner ones.
    EXPECT_EQ(raw_field("abcdef", 2, 4), "bcd");
    EXPECT_EQ(raw_field("abcdef", 5, 10), "ef");
    EXPECT_EQ(raw_field("abc", 5, 10), "");
    EXPECT_EQ(field("  x  y  ", 1, 8), "x  y");
    // "é" is two bytes at columns 2-3: a range ending or starting inside it gives an empty field.
    EXPECT_EQ(raw_field("a\xc3\xa9z", 1, 2), "");
    EXPECT_EQ(raw_field("a\xc3\xa9z", 3, 4), "");
    // A hex escape takes in as many hex digits as follow it, so the letter after the last escaped
    // byte must not be a to f; z ends the escape.
    EXPECT_EQ(raw_field("a\xc3\xa9z", 2, 3), "\xc3\xa9");

    // A carriage return is dropped only together with the line feed behind it, so the one ending
    // the text stays. A final line feed opens no further line.
    const auto lines = tavix_data::split_lines("one\r\ntwo\n\nthree\r");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "three\r");
    EXPECT_EQ(tavix_data::split_lines("a\n").size(), 1u);
    EXPECT_TRUE(tavix_data::split_lines("").empty());
}

// ---- Layout rules on small texts ----

TEST(CeaParse, FindsTheThermoLineInAnyCaseAndStopsAtEnd) {
    const std::string co = record("CO", "C   1.00O   1.00");
    // The line after the keyword is skipped whatever it says, here "ranges".
    EXPECT_EQ(parsed("! comment\nTHERMO\nranges\n" + co).size(), 1u);
    EXPECT_EQ(parsed("  Thermo data follows\nranges\n" + co).size(), 1u);
    EXPECT_EQ(parsed(HEADER).size(), 0u);
    EXPECT_EQ(parsed(HEADER + "END PRODUCTS\n" + co).size(), 0u);
    EXPECT_EQ(parsed(HEADER + co + "END REACTANTS\n" + co).size(), 1u);
    // Blank lines and lines starting with ! or #, even indented, are passed over between records.
    // Two records of the same name both stay.
    EXPECT_EQ(parsed(HEADER + "\n! note\n   # note\n" + co + "\n" + co).size(), 2u);
    // CRLF line ends read as LF ones.
    std::string crlf;
    for (const char c : HEADER + co) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(names(parsed(crlf)), std::vector<std::string>{"CO"});
    // "end" in lower case is no end: it is read as a record title, here a truncated one.
    EXPECT_EQ(failure(HEADER + "end\n"), (ParseError{3, "truncated record for end"}));
}

TEST(CeaParse, BuildsTheSpeciesFromItsRecord) {
    std::string title = "CO2 extra words";
    title.resize(24, ' ');
    // The name ends at the first blank of the title, and the blank text from column 25 on counts
    // as an empty comment. The pair E 0.00 must leave neither a charge nor a formula entry.
    const SpeciesSet set = parsed(HEADER + title + "   \n" + formula_line("C   1.00O   2.00E   0.00") + T_LINE +
                                  COEFFICIENTS_1 + COEFFICIENTS_2);
    ASSERT_EQ(set.size(), 1u);
    const Species& species = set[0];
    EXPECT_EQ(species.name, "CO2");
    EXPECT_EQ(species.comment, "CO2");  // an empty comment is replaced by the name
    EXPECT_EQ(species.charge, 0);
    EXPECT_EQ(species.formula, (std::vector<std::pair<std::size_t, double>>{{row("C"), 1.0}, {row("O"), 2.0}}));
    EXPECT_NEAR(species.dhf_kcal_mol, -110535.196 / 4184.0, 1e-12);
    ASSERT_EQ(species.mixture_state.intervals.size(), 1u);
    const auto& interval = species.mixture_state.intervals[0];
    EXPECT_EQ(interval.t_low, 200.0);
    EXPECT_EQ(interval.t_high, 1000.0);
    EXPECT_EQ(interval.fit.coefficients, (std::array<double, 9>{1.0, 2.0, 2.5, 4e-3, 5e-6, 6e-9, 7e-12, 8e3, 9.0}));

    // Fractional counts stay; electron counts round half away from zero into the charge; symbols
    // are looked up in any case.
    const SpeciesSet ions = parsed(HEADER + record("X", "al  0.50e   1.50"));
    // The count al 0.50 keeps its fraction, while e 1.50 rounds to 2 electrons and gives charge
    // -2.
    const Species& ion = ions[0];
    EXPECT_EQ(ion.formula, (std::vector<std::pair<std::size_t, double>>{{row("AL"), 0.5}}));
    EXPECT_EQ(ion.charge, -2);
}

TEST(CeaParse, ChoosesThePhaseFromThePhaseFieldAndTheName) {
    // A zero, blank or unreadable phase field means gas. The other numbers tried, -1 among them,
    // mean condensed, and then the name decides: (L) or (l) is a liquid, (d) a solid.
    const std::pair<std::string, Phase> cases[] = {
        {record("G", "C   1.00", " 0"), Phase::Gas},       {record("G", "C   1.00", "  "), Phase::Gas},
        {record("G", "C   1.00", " x"), Phase::Gas},       {record("S(d)", "C   1.00", " 2"), Phase::Solid},
        {record("S(L)", "C   1.00", " 3"), Phase::Liquid}, {record("S(l)", "C   1.00", "-1"), Phase::Liquid},
    };
    for (const auto& [text, phase] : cases) EXPECT_EQ(parsed(HEADER + text)[0].phase, phase) << text;
    // Gases first, each group in file order.
    const SpeciesSet mixed = parsed(HEADER + record("A(cr)", "C   1.00", " 1") + record("B", "C   1.00") +
                                    record("C(L)", "C   1.00", " 2") + record("D", "C   1.00"));
    EXPECT_EQ(names(mixed), (std::vector<std::string>{"B", "D", "A(cr)", "C(L)"}));
}

TEST(CeaParse, DropsRecordsItCannotUse) {
    const std::string kept = record("KEPT", "C   1.00");
    // With zero intervals a record still takes three lines. The third must be consumed with it, or
    // it would be read as the next title.
    std::string no_intervals = "NONE\n" + formula_line("C   1.00", " 0", " 0") + "third line, not read\n";
    std::string other_exponents = record("ODD", "C   1.00");
    // The first " 4.0" in the record is the exponent in the T line; the coefficient 4.0D-03 comes
    // later. The replacement has the same length and keeps the columns, but the exponents no
    // longer run from -2 to 4, so the record is dropped without an error.
    other_exponents.replace(other_exponents.find(" 4.0"), 4, " 5.0");
    const SpeciesSet set = parsed(HEADER + no_intervals + record("INERT", "IH  1.00") + other_exponents +
                                  record("ZERO", "IH  0.00") + kept);
    // A symbol with a zero count is passed over, so ZERO is kept.
    EXPECT_EQ(names(set), (std::vector<std::string>{"ZERO", "KEPT"}));
}

TEST(CeaParse, ReportsTheFirstFaultWithItsLine) {
    const std::string co = record("CO", "C   1.00O   1.00");
    const std::string bad_count = "CO\n" + formula_line("C   1.x0") + T_LINE + COEFFICIENTS_1 + COEFFICIENTS_2;
    std::string bad_bound = co;
    bad_bound.replace(bad_bound.find("   1000.000"), 11, "   1000.0x0");
    std::string bad_exponent = co;
    bad_exponent.replace(bad_exponent.find(" -1.0"), 5, " -1 0");
    std::string bad_coefficient = co;
    bad_coefficient.replace(bad_coefficient.find(" 8.000000000D+03"), 16, " 8.0000000 0D+03");

    const std::pair<std::string, ParseError> cases[] = {
        {"no keyword here\n" + co, {0, "no 'thermo' keyword found"}},
        {HEADER + "CO  title only", {3, "truncated record for CO"}},
        {HEADER + bad_count, {4, "bad number \"  1.x0\": invalid float literal"}},
        {HEADER + "CO\n" + formula_line("C   1.00", " 0", " 1", "   -110535.1 96"),
         {4, "bad number \"   -110535.1 96\": invalid float literal"}},
        {HEADER + "CO\n" + formula_line("C   1.00"), {5, "truncated intervals for CO"}},
        {HEADER + "CO\n" + formula_line("C   1.00") + T_LINE, {5, "truncated intervals for CO"}},
        {HEADER + "CO\n" + formula_line("C   1.00", " 0", " 2") + T_LINE + COEFFICIENTS_1 + COEFFICIENTS_2 + T_LINE,
         {8, "truncated intervals for CO"}},
        {HEADER + bad_bound, {5, "bad number \"   1000.0x\": invalid float literal"}},
        {HEADER + bad_exponent, {5, "bad number \" -1 0\": invalid float literal"}},
        {HEADER + "\n" + bad_coefficient, {8, "bad number \" 8.0000000 0D+03\": invalid float literal"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(failure(text), expected) << text;
}

// ---- The bismuth supplement ----

constexpr double J_PER_CAL = 4.184;

// Parses the file anew on each call, so a pointer from find() needs a named set. A range-for over
// bismuth() keeps the temporary alive by itself.
SpeciesSet bismuth() {
    return parsed(tavix_data::data_file("thermo_bismuth.inp"));
}

TEST(BismuthSupplement, HoldsTheTwelveListedSpecies) {
    struct Row {
        const char* name;
        Phase phase;
        std::vector<std::pair<std::size_t, double>> formula;
        double dhf_j_mol;
        std::vector<std::pair<double, double>> intervals;
    };
    const std::size_t bi = row("BI"), o = row("O"), cl = row("CL");
    // Rows follow the order of the set: gases first, then solids and liquids mixed. Phases stable
    // only at higher temperature repeat the heat of the phase stable at 298.15 K, so the three
    // Bi2O3 phases share -573877.44 J/mol, which is -137.16 kcal/mol.
    const Row rows[] = {
        {"Bi", Phase::Gas, {{bi, 1}}, 207108.0, {{200, 1000}, {1000, 6000}}},
        {"Bi2", Phase::Gas, {{bi, 2}}, 220078.4, {{200, 1000}, {1000, 6000}}},
        {"BiO", Phase::Gas, {{bi, 1}, {o, 1}}, 121300.0, {{200, 1000}, {1000, 6000}}},
        {"BiCL", Phase::Gas, {{bi, 1}, {cl, 1}}, 25104.0, {{200, 1000}, {1000, 6000}}},
        {"BiCL3", Phase::Gas, {{bi, 1}, {cl, 3}}, -265265.6, {{298.15, 6000}}},
        {"Bi(cr)", Phase::Solid, {{bi, 1}}, 0.0, {{298.15, 544.59}}},
        {"Bi(L)", Phase::Liquid, {{bi, 1}}, 0.0, {{544.59, 6000}}},
        {"Bi2O3(a)", Phase::Solid, {{bi, 2}, {o, 3}}, -573877.44, {{298.15, 1003}}},
        {"Bi2O3(d)", Phase::Solid, {{bi, 2}, {o, 3}}, -573877.44, {{1003, 1098}}},
        {"Bi2O3(L)", Phase::Liquid, {{bi, 2}, {o, 3}}, -573877.44, {{1098, 6000}}},
        {"BiCL3(cr)", Phase::Solid, {{bi, 1}, {cl, 3}}, -379070.4, {{298.15, 506.7}}},
        {"BiCL3(L)", Phase::Liquid, {{bi, 1}, {cl, 3}}, -379070.4, {{506.7, 1500}}},
    };
    const SpeciesSet set = bismuth();
    ASSERT_EQ(set.size(), std::size(rows));
    ASSERT_EQ(set.gas_count(), 5u);
    for (std::size_t i = 0; i < set.size(); ++i) {
        const Species& species = set[i];
        const Row& expected = rows[i];
        EXPECT_EQ(species.name, expected.name);
        EXPECT_EQ(species.phase, expected.phase) << expected.name;
        EXPECT_EQ(species.formula, expected.formula) << expected.name;
        EXPECT_EQ(species.charge, 0);
        EXPECT_NE(species.comment, species.name);  // each record names its source
        EXPECT_NEAR(species.dhf_kcal_mol, expected.dhf_j_mol / 4184.0, 1e-12) << expected.name;
        ASSERT_EQ(species.mixture_state.intervals.size(), expected.intervals.size()) << expected.name;
        for (std::size_t k = 0; k < expected.intervals.size(); ++k) {
            EXPECT_EQ(species.mixture_state.intervals[k].t_low, expected.intervals[k].first) << expected.name;
            EXPECT_EQ(species.mixture_state.intervals[k].t_high, expected.intervals[k].second) << expected.name;
        }
    }
    // The comments say where the data are extrapolated.
    for (const char* name : {"BiCL3", "Bi(L)", "Bi2O3(L)", "BiCL3(L)"}) {
        EXPECT_NE(find(set, name)->comment.find("Extrap"), std::string::npos) << name;
    }
    // Pins the length in bytes, so an edit that changes it, even in a comment or the line ends,
    // has to update this number.
    EXPECT_EQ(tavix_data::data_file("thermo_bismuth.inp").size(), 5928u);
}

TEST(BismuthSupplement, CarriesTheFixedRowsExactly) {
    using Coefficients = std::array<double, 9>;
    const SpeciesSet set = bismuth();
    // Returns a copy in the order a1 to a7, b1, b2; at() throws if the interval does not exist.
    // The exact comparisons below rely on parser and compiler rounding the same digits to the same
    // double.
    const auto fit = [&](const char* name, std::size_t interval) {
        return find(set, name)->mixture_state.intervals.at(interval).fit.coefficients;
    };
    EXPECT_EQ(fit("Bi", 0),
              (Coefficients{1.133098842E+01, -1.785690727E-01, 2.501116835E+00, -3.546188303E-06, 6.036326926E-09,
                            -5.237499891E-12, 1.816853461E-15, 2.416482812E+04, 8.241880745E+00}));
    EXPECT_EQ(fit("Bi", 1),
              (Coefficients{1.247409311E+06, -3.993908584E+03, 7.482197883E+00, -3.022850761E-03, 8.950325184E-07,
                            -1.114667679E-10, 5.052467901E-15, 4.925808506E+04, -2.692683187E+01}));
    EXPECT_EQ(fit("Bi(cr)", 0), (Coefficients{3.879822603E+04, 0, 1.672198510E+00, 3.222617893E-03, 0, 0, 0,
                                              -5.116708649E+02, -3.446450497E+00}));
    EXPECT_EQ(fit("Bi2O3(d)", 0),
              (Coefficients{0, 0, 1.665656656E+01, 0, 0, 0, 0, -7.122030832E+04, -7.494441019E+01}));
    // Condensed phases and BiCl3 gas use only a1, a3, a4 (and b1, b2); the liquids above the
    // oxide's delta phase and the chloride's crystal a constant heat capacity.
    for (const char* name : {"BiCL3", "Bi(cr)", "Bi(L)", "Bi2O3(a)", "Bi2O3(d)", "Bi2O3(L)", "BiCL3(cr)", "BiCL3(L)"}) {
        const Coefficients a = fit(name, 0);
        EXPECT_EQ(a[1], 0.0) << name;
        EXPECT_EQ(a[4] + a[5] + a[6], 0.0) << name;
    }
    // With a1 and a4 zero too, Cp/R is a3 alone: for Bi2O3(d), 16.65665656 times R is about 138.5
    // J/(mol K) at whatever temperature.
    for (const char* name : {"Bi2O3(d)", "Bi2O3(L)", "BiCL3(L)"}) EXPECT_EQ(fit(name, 0)[0] + fit(name, 0)[3], 0.0);
}

TEST(BismuthSupplement, EnthalpyAt298IsTheHeatOfFormation) {
    for (const Species& species : bismuth()) {
        // Strictly greater, so fits that start exactly at 298.15 are still checked; in_range must
        // count the lower bound as inside.
        if (species.mixture_state.intervals.front().t_low > 298.15) continue;  // phases stable only above
        const auto point = species.mixture_state.eval(298.15);
        EXPECT_TRUE(point.in_range) << species.name;
        const double hf = species.dhf_kcal_mol * 1000.0;
        // Both values are in cal/mol. The bound is relative for large heats, 24.75 for the 49500
        // of Bi gas, and falls back to 0.5 where the heat is zero, as for Bi(cr).
        EXPECT_NEAR(point.h, hf, std::max(5e-4 * std::abs(hf), 0.5)) << species.name;
    }
}

TEST(BismuthSupplement, NeighbouringPhasesShareTheGibbsEnergyAtTheirTransition) {
    const SpeciesSet set = bismuth();
    // Phases in equilibrium have equal G = H - T S; a mismatch moves the temperature at which the
    // stable phase changes. For bismuth, with an entropy of fusion near 4.96 cal/(mol K), the
    // allowed 10 cal/mol correspond to about 2 K.
    const auto gibbs = [&](const char* name, double t) {
        const auto values = find(set, name)->mixture_state.intervals.front().fit.eval(t);
        return values.h - t * values.s;
    };
    const std::tuple<const char*, const char*, double> pairs[] = {
        {"Bi(cr)", "Bi(L)", 544.59},
        {"Bi2O3(a)", "Bi2O3(d)", 1003.0},
        {"Bi2O3(d)", "Bi2O3(L)", 1098.0},
        {"BiCL3(cr)", "BiCL3(L)", 506.7},
    };
    for (const auto& [low, high, t] : pairs) EXPECT_NEAR(gibbs(low, t), gibbs(high, t), 10.0) << low << " " << t;
    // and the phase above has the higher enthalpy: the transitions absorb heat.
    for (const auto& [low, high, t] : pairs) {
        EXPECT_GT(find(set, high)->mixture_state.intervals.front().fit.eval(t).h,
                  find(set, low)->mixture_state.intervals.front().fit.eval(t).h)
            << high;
    }
}

TEST(BismuthSupplement, HeatCapacityIsPositiveAndSmooth) {
    for (const Species& species : bismuth()) {
        const auto& intervals = species.mixture_state.intervals;
        for (const auto& interval : intervals) {
            constexpr int STEPS = 500;
            double previous = interval.fit.eval(interval.t_low).cp;
            for (int i = 1; i <= STEPS; ++i) {
                // Reaches t_high at i = 500. Steps are 1.6 K from 200 to 1000 K and 10 K from 1000
                // to 6000 K, and Cp may change by less than 1 % per step.
                const double t = interval.t_low + (interval.t_high - interval.t_low) * i / STEPS;
                const double cp = interval.fit.eval(t).cp;
                ASSERT_GT(cp, 0.0) << species.name << " " << t;
                EXPECT_LT(std::abs(cp - previous), 0.01 * previous) << species.name << " " << t;
                previous = cp;
            }
        }
        // Species with one interval skip this loop. Both fits are evaluated at the joint directly,
        // because a jump in h there would act like a false heat of transition.
        for (std::size_t k = 1; k < intervals.size(); ++k) {
            const double joint = intervals[k].t_low;
            EXPECT_NEAR(intervals[k - 1].fit.eval(joint).cp, intervals[k].fit.eval(joint).cp, 0.01) << species.name;
            EXPECT_NEAR(intervals[k - 1].fit.eval(joint).h, intervals[k].fit.eval(joint).h, 1.0) << species.name;
        }
    }
}

TEST(BismuthSupplement, AgreesWithPublishedStandardValues) {
    // J/(mol K) at 298.15 K: CODATA key values for Bi; NBS tables (1982) for the compounds.
    struct Figure {
        const char* name;
        double cp, cp_tolerance, s, s_tolerance;
    };
    const Figure figures[] = {
        {"Bi", 20.786, 0.01, 187.003, 0.05},   {"Bi(cr)", 25.52, 0.05, 56.74, 0.05},  {"Bi2", 36.9, 0.5, 273.6, 1.5},
        {"Bi2O3(a)", 113.51, 0.1, 151.5, 1.5}, {"BiCL3(cr)", 105.0, 0.2, 177.0, 0.1},
    };
    const SpeciesSet set = bismuth();
    for (const auto& figure : figures) {
        const auto point = find(set, figure.name)->mixture_state.eval(298.15);
        EXPECT_NEAR(point.cp * J_PER_CAL, figure.cp, figure.cp_tolerance) << figure.name;
        EXPECT_NEAR(point.s * J_PER_CAL, figure.s, figure.s_tolerance) << figure.name;
    }
    // Heat of fusion of bismuth, 11.30 kJ/mol at 544.59 K.
    const double h_liquid = find(set, "Bi(L)")->mixture_state.intervals[0].fit.eval(544.59).h;
    const double h_crystal = find(set, "Bi(cr)")->mixture_state.intervals[0].fit.eval(544.59).h;
    // The enthalpy difference at the melting point is the heat of fusion: about 2700.8 cal/mol
    // before the conversion to 11300 J/mol.
    EXPECT_NEAR((h_liquid - h_crystal) * J_PER_CAL, 11300.0, 10.0);
}

TEST(CeaParseError, DebugTextQuotesTheMessage) {
    EXPECT_EQ((ParseError{7, "bad number \"x\\y\""}).debug_text(),
              "ParseError { line: 7, msg: \"bad number \\\"x\\\\y\\\"\" }");
}

}  // namespace
