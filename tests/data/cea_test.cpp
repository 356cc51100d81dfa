#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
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

SpeciesSet parsed(std::string_view text) {
    auto result = tavix_data::cea::parse(text);
    if (auto* error = std::get_if<ParseError>(&result)) throw std::runtime_error(error->debug_text());
    return std::get<SpeciesSet>(std::move(result));
}

ParseError failure(std::string_view text) {
    auto result = tavix_data::cea::parse(text);
    if (std::holds_alternative<SpeciesSet>(result)) return ParseError{0, "<parsed without error>"};
    return std::get<ParseError>(result);
}

std::vector<std::string> names(const SpeciesSet& set) {
    std::vector<std::string> out;
    for (const auto& species : set) out.push_back(species.name);
    return out;
}

const Species* find(const SpeciesSet& set, std::string_view name) {
    const auto found = std::find_if(set.begin(), set.end(), [&](const Species& s) { return s.name == name; });
    return found == set.end() ? nullptr : &*found;
}

std::size_t row(std::string_view symbol) { return *tavix_core::elements::lookup(symbol); }

// Records laid out column for column as thermo.inp writes them.
const std::string HEADER = "thermo\n    200.00   1000.00   6000.00  20000.   9/8/2021\n";
const std::string T_LINE = "    200.000   1000.0007 -2.0 -1.0  0.0  1.0  2.0  3.0  4.0  0.0         8468.102\n";
const std::string COEFFICIENTS_1 =
    " 1.000000000D+00 2.000000000D+00 2.500000000D+00 4.000000000D-03 5.000000000D-06\n";
const std::string COEFFICIENTS_2 =
    " 6.000000000D-09 7.000000000D-12                 8.000000000D+03 9.000000000D+00\n";

std::string formula_line(std::string_view pairs, std::string_view phase = " 0", std::string_view intervals = " 1",
                         std::string_view heat = "    -110535.196") {
    std::string line = std::string(intervals) + " g 9/99 " + std::string(pairs);
    line.resize(50, ' ');
    return line + std::string(phase) + "   28.0101000" + std::string(heat) + "\n";
}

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
    EXPECT_EQ(electron.charge, -1);
    EXPECT_TRUE(electron.formula.empty());
    EXPECT_EQ(electron.mixture_state.intervals.size(), 3u);

    const Species& argon_ion = *find(set, "Ar+");
    EXPECT_EQ(argon_ion.charge, 1);
    ASSERT_EQ(argon_ion.formula.size(), 1u);
    EXPECT_EQ(argon_ion.formula[0], (std::pair<std::size_t, double>{row("AR"), 1.0}));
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
    const auto gas_end = nasa_names.begin() + static_cast<std::ptrdiff_t>(nasa.gas_count());
    EXPECT_TRUE(std::equal(nasa_names.begin(), gas_end, all.begin()));
    const std::vector<std::string> bismuth_gases{"Bi", "Bi2", "BiO", "BiCL", "BiCL3"};
    EXPECT_TRUE(std::equal(bismuth_gases.begin(), bismuth_gases.end(), all.begin() + 1262));
    EXPECT_TRUE(std::equal(gas_end, nasa_names.end(), all.begin() + 1267));
    const std::vector<std::string> bismuth_condensed{"Bi(cr)",    "Bi(L)",     "Bi2O3(a)", "Bi2O3(d)",
                                                     "Bi2O3(L)", "BiCL3(cr)", "BiCL3(L)"};
    EXPECT_TRUE(std::equal(bismuth_condensed.begin(), bismuth_condensed.end(), all.end() - 7));

    EXPECT_EQ(&tavix_data::cea_species(), &set);
}

TEST(CeaSpecies, TwoThreadsAskingAtOnceShareOneBuild) {
    tavix_data::BuiltOnce<SpeciesSet> table;
    std::atomic<int> builds = 0;
    const auto build = [&] {
        ++builds;
        return tavix_data::build_cea_species();
    };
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
    const std::pair<std::string_view, double> numbers[] = {
        {"2.500000000D+00", 2.5}, {"2.500000000d+00", 2.5}, {"  -1.5E-3 ", -1.5e-3}, {"", 0.0},
        {"     ", 0.0},         {"+7", 7.0},              {".5", 0.5},           {"5.", 5.0},
        {"1D400", INFINITY},    {"-1d-400", -0.0},
    };
    for (const auto& [text, expected] : numbers) {
        const auto value = tavix_data::cea::parse_d(text);
        ASSERT_TRUE(std::holds_alternative<double>(value)) << text;
        EXPECT_EQ(std::get<double>(value), expected) << text;
    }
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
        ASSERT_TRUE(std::holds_alternative<std::string>(value)) << text;
        EXPECT_EQ(std::get<std::string>(value), message);
    }
}

TEST(Columns, FieldsAreByteColumnsCutAtTheLineEnd) {
    using tavix_data::field;
    using tavix_data::raw_field;
    EXPECT_EQ(raw_field("abcdef", 2, 4), "bcd");
    EXPECT_EQ(raw_field("abcdef", 5, 10), "ef");
    EXPECT_EQ(raw_field("abc", 5, 10), "");
    EXPECT_EQ(field("  x  y  ", 1, 8), "x  y");
    // "é" is two bytes at columns 2-3: a range ending or starting inside it gives an empty field.
    EXPECT_EQ(raw_field("a\xc3\xa9z", 1, 2), "");
    EXPECT_EQ(raw_field("a\xc3\xa9z", 3, 4), "");
    EXPECT_EQ(raw_field("a\xc3\xa9z", 2, 3), "\xc3\xa9");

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
    EXPECT_EQ(parsed("! comment\nTHERMO\nranges\n" + co).size(), 1u);
    EXPECT_EQ(parsed("  Thermo data follows\nranges\n" + co).size(), 1u);
    EXPECT_EQ(parsed(HEADER).size(), 0u);
    EXPECT_EQ(parsed(HEADER + "END PRODUCTS\n" + co).size(), 0u);
    EXPECT_EQ(parsed(HEADER + co + "END REACTANTS\n" + co).size(), 1u);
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
    EXPECT_EQ(interval.fit.coefficients,
              (std::array<double, 9>{1.0, 2.0, 2.5, 4e-3, 5e-6, 6e-9, 7e-12, 8e3, 9.0}));

    // Fractional counts stay; electron counts round half away from zero into the charge; symbols
    // are looked up in any case.
    const Species& ion = parsed(HEADER + record("X", "al  0.50e   1.50"))[0];
    EXPECT_EQ(ion.formula, (std::vector<std::pair<std::size_t, double>>{{row("AL"), 0.5}}));
    EXPECT_EQ(ion.charge, -2);
}

TEST(CeaParse, ChoosesThePhaseFromThePhaseFieldAndTheName) {
    const std::pair<std::string, Phase> cases[] = {
        {record("G", "C   1.00", " 0"), Phase::Gas},           {record("G", "C   1.00", "  "), Phase::Gas},
        {record("G", "C   1.00", " x"), Phase::Gas},           {record("S(d)", "C   1.00", " 2"), Phase::Solid},
        {record("S(L)", "C   1.00", " 3"), Phase::Liquid},     {record("S(l)", "C   1.00", "-1"), Phase::Liquid},
    };
    for (const auto& [text, phase] : cases) EXPECT_EQ(parsed(HEADER + text)[0].phase, phase) << text;
    // Gases first, each group in file order.
    const SpeciesSet mixed = parsed(HEADER + record("A(cr)", "C   1.00", " 1") + record("B", "C   1.00") +
                                    record("C(L)", "C   1.00", " 2") + record("D", "C   1.00"));
    EXPECT_EQ(names(mixed), (std::vector<std::string>{"B", "D", "A(cr)", "C(L)"}));
}

TEST(CeaParse, DropsRecordsItCannotUse) {
    const std::string kept = record("KEPT", "C   1.00");
    std::string no_intervals = "NONE\n" + formula_line("C   1.00", " 0", " 0") + "third line, not read\n";
    std::string other_exponents = record("ODD", "C   1.00");
    other_exponents.replace(other_exponents.find(" 4.0"), 4, " 5.0");
    const SpeciesSet set =
        parsed(HEADER + no_intervals + record("INERT", "IH  1.00") + other_exponents + record("ZERO", "IH  0.00") + kept);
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

TEST(CeaParseError, DebugTextQuotesTheMessage) {
    EXPECT_EQ((ParseError{7, "bad number \"x\\y\""}).debug_text(),
              "ParseError { line: 7, msg: \"bad number \\\"x\\\\y\\\"\" }");
}

}  // namespace
