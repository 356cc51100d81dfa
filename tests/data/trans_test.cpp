/*
 * Checks the reader for transport coefficient text and the lookup of single gases in the database
 * it builds. The syntax tests compose small inputs with `header` and `fit` and pass them to
 * `parsed`, which throws on an error, or to `failure`, which hands the error back for comparison.
 * The other tests work on the full trans.inp, parsed afresh or taken as the shared object from
 * `transport_data`, or call the number reader `parse_e` directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>

#include "tavix_core/transport.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/trans.hpp"

namespace {

using tavix_core::transport::TransFit;
using tavix_core::transport::TransportDb;
using tavix_core::transport::TransRecord;
using tavix_data::cea::ParseError;

}  // namespace

namespace tavix_data::cea {
// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of `ParseError`, outside the unnamed one. A failed comparison then prints the error as text.
inline void PrintTo(const ParseError& error, std::ostream* out) {
    *out << error.debug_text();
}
}  // namespace tavix_data::cea

namespace {

TransportDb parsed(std::string_view text) {
    auto result = tavix_data::trans::parse(text);
    // ASSERT macros need a function that returns void, so a parse error is thrown instead;
    // GoogleTest reports the exception as a failure of the running test.
    if (!result) throw std::runtime_error(result.error().debug_text());
    return std::move(result).value();
}

ParseError failure(std::string_view text) {
    auto result = tavix_data::trans::parse(text);
    // Text that parses gives a made-up error, so the comparison in the test fails with a message
    // that says why.
    if (result) return ParseError{0, "<parsed without error>"};
    return result.error();
}

// Header and fit lines laid out column for column as trans.inp writes them.
std::string header(std::string_view name, std::string_view partner, std::string_view code) {
    // `resize` pads with blanks up to the next field: the name takes columns 1-16, the partner
    // 17-32 and the code 33-40, and the comment follows. It would also cut a name longer than 16
    // characters.
    std::string line(name);
    line.resize(16, ' ');
    line += partner;
    line.resize(32, ' ');
    line += code;
    line.resize(40, ' ');
    return line + "TEST DATA (2024)\n";
}

// The kind stands in column 2, the two limits take nine characters each and the four coefficients
// 15 each. The minus sign of the second coefficient touches the exponent of the first, so blanks
// cannot separate the fields, and a replacement limit must keep its nine characters.
std::string fit(std::string_view kind, std::string_view t_low = "  200.0  ", std::string_view t_high = " 1000.0  ") {
    return " " + std::string(kind) + std::string(t_low) + std::string(t_high) +
           " 0.61205763E 00-0.67714354E 02 0.19040660E 03 0.21588272E 01\n";
}

const std::string TITLE = "transport property coefficients\n";

// ---- NASA's trans.inp ----

TEST(TransInp, HoldsNasasSingleGasAndPairRecords) {
    const TransportDb db = parsed(tavix_data::data_file("trans.inp"));
    ASSERT_EQ(db.records.size(), 107u);
    const auto pairs = std::count_if(db.records.begin(), db.records.end(), [](const auto& r) { return r.partner; });
    EXPECT_EQ(pairs, 41);

    std::map<std::pair<std::size_t, std::size_t>, int> codes;
    for (const TransRecord& record : db.records) {
        ++codes[{record.viscosity.size(), record.conductivity.size()}];
        for (const auto* fits : {&record.viscosity, &record.conductivity}) {
            for (const TransFit& f : *fits) {
                EXPECT_GE(f.t_low, 200.0) << record.name;
                EXPECT_LE(f.t_high, 16000.0) << record.name;
                EXPECT_LT(f.t_low, f.t_high) << record.name;
            }
        }
    }
    // Keys are the numbers of viscosity and conductivity fits. The tallies add up to 52 + 27 + 14
    // + 12 + 1 + 1 = 107, so they account for the whole file.
    const std::map<std::pair<std::size_t, std::size_t>, int> expected{{{2, 2}, 52}, {{2, 0}, 27}, {{3, 0}, 14},
                                                                      {{3, 3}, 12}, {{1, 0}, 1},  {{1, 1}, 1}};
    EXPECT_EQ(codes, expected);

    EXPECT_EQ(db.records.front().name, "Ar");
    EXPECT_EQ(db.records.back().name, "Xe");
    EXPECT_TRUE(db.pure("C2H2,acetylene"));
    EXPECT_TRUE(db.pure("e-"));
}

TEST(TransInp, ArgonHasThreeFitsOfEachKindReadAsWritten) {
    const TransportDb db = parsed(tavix_data::data_file("trans.inp"));
    const TransRecord& argon = db.records.front();
    EXPECT_FALSE(argon.partner);
    EXPECT_EQ(argon.comment, "BICH ET AL (1990)");
    ASSERT_EQ(argon.viscosity.size(), 3u);
    ASSERT_EQ(argon.conductivity.size(), 3u);
    // " V  200.0   1000.0   0.61205763E 00-0.67714354E 02 0.19040660E 03 0.21588272E 01"
    EXPECT_EQ(argon.viscosity[0], (TransFit{200.0, 1000.0, 0.61205763, -67.714354, 190.40660, 2.1588272}));
    EXPECT_EQ(argon.viscosity[2].a, 0.76608935);
    EXPECT_EQ(argon.conductivity[2].t_high, 15000.0);

    const auto pair = std::find_if(db.records.begin(), db.records.end(),
                                   [](const TransRecord& r) { return r.name == "CH4" && r.partner == "O2"; });
    // Stops the test before an end iterator would be dereferenced.
    ASSERT_NE(pair, db.records.end());
    const TransRecord& methane_oxygen = *pair;
    EXPECT_EQ(methane_oxygen.comment, "SVEHLA (1994)");
    EXPECT_EQ(methane_oxygen.viscosity.size(), 2u);
    EXPECT_TRUE(methane_oxygen.conductivity.empty());
}

TEST(TransportData, IsBuiltOnceAndShared) {
    const TransportDb& db = tavix_data::transport_data();
    EXPECT_EQ(db.records.size(), 107u);
    // Equal addresses show that a later call hands out the same object, not a second parse.
    EXPECT_EQ(&tavix_data::transport_data(), &db);
}

// ---- Numbers ----

TEST(TransParseE, ReadsTheFilesNumberForms) {
    // Values are compared exactly, so the reader must arrive at the same double as the C++
    // literal; scaling the digits by a power of ten afterwards could differ in the last bit. D and
    // d mark an exponent like E, and a blank field is zero, not an error.
    const std::pair<std::string_view, double> cases[] = {
        {"0.61205763E 00", 0.61205763},  // a blank for the exponent's plus sign
        {"-0.67714354E 02", -67.714354},
        {"0.76608935E+00", 0.76608935},
        {" 0.19040660E 03 ", 190.40660},
        {"0.15D+03", 150.0},
        {"0.15d 03", 150.0},
        {"1.5e-2", 0.015},
        {"  1000.0", 1000.0},
        {"", 0.0},
        {"    ", 0.0},
    };
    for (const auto& [field, value] : cases) {
        const auto result = tavix_data::trans::parse_e(field);
        ASSERT_TRUE(result) << field;
        EXPECT_EQ(*result, value) << field;
    }
}

TEST(TransParseE, NamesTheFieldAsWrittenWhenItDoesNotRead) {
    // The message quotes the field with its outer blanks and escapes a quote inside it; in the raw
    // strings the backslash is part of the expected text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" 1.2.3 ", R"(bad number " 1.2.3 ": invalid float literal)"},
        {"0.5E", R"(bad number "0.5E": invalid float literal)"},
        {"x\"y", R"(bad number "x\"y": invalid float literal)"},
    };
    for (const auto& [field, message] : cases) {
        const auto result = tavix_data::trans::parse_e(field);
        ASSERT_FALSE(result) << field;
        EXPECT_EQ(result.error().message, message);
    }
}

// ---- Records, ends and errors ----

TEST(TransParse, ReadsKindsInAnyOrderAndLetterCase) {
    // The code tells how many fit lines belong to the record, 1 + 2 = 3 for "V1C2xyz", whose
    // characters after the fourth are ignored. The lines come as C, V, C and are sorted by their
    // own letter.
    const TransportDb db = parsed(TITLE + header("N2", "O2", "V2C0") + fit("V") + fit("v") +
                                  header("XY", "", "V1C2xyz") + fit("c") + fit("V") + fit("C") + "end\n");
    ASSERT_EQ(db.records.size(), 2u);
    EXPECT_EQ(db.records[0].partner, "O2");
    EXPECT_TRUE(db.records[0].conductivity.empty());
    EXPECT_EQ(db.records[1].name, "XY");
    EXPECT_FALSE(db.records[1].partner);
    EXPECT_EQ(db.records[1].comment, "TEST DATA (2024)");
    EXPECT_EQ(db.records[1].viscosity.size(), 1u);
    EXPECT_EQ(db.records[1].conductivity.size(), 2u);
}

TEST(TransParse, OnlyAnUnindentedEndLineEndsTheRead) {
    const std::string after = header("LATE", "", "V1C0") + fit("V");
    // The number is how many records are read: 1 when the line ends the read before LATE, 2 when
    // it is passed over without an error.
    const std::pair<std::string, std::size_t> cases[] = {
        {"end\n", 1}, {"END\n", 1}, {"End\r\n", 1}, {"end of data\n", 2}, {" end\n", 2}, {"\n   \n", 2},
    };
    for (const auto& [line, records] : cases) {
        const TransportDb db = parsed(TITLE + header("Ar", "", "V1C0") + fit("V") + line + after);
        EXPECT_EQ(db.records.size(), records) << line;
    }
}

TEST(TransParse, ReportsEachErrorAtItsLine) {
    const std::string argon = TITLE + header("Ar", "", "V3C3");
    const std::pair<std::string, ParseError> cases[] = {
        {argon + fit("V") + fit("X") + fit("V"), {4, R"(expected V or C, found "X")"}},
        {argon + fit(" "), {3, R"(expected V or C, found "")"}},
        {argon + fit("V") + fit("V"), {4, "truncated record for Ar"}},
        {argon + fit("V") + fit("V") + fit("V") + fit("V") + fit("C") + fit("C"),
         {8, "Ar: header says V3C3 but found V4C2"}},
        {argon + fit("V", "  2x0.0  "), {3, R"(bad number "  2x0.0  ": invalid float literal)"}},
        {TITLE + "\xC2\xA0" + header("", "O2", "V1C0").substr(1) + fit("V"), {2, "record has no species name"}},
        {TITLE + "end\n" + header("Ar", "", "V1C0") + fit("V"), {0, "no transport records found"}},
        {"", {0, "no transport records found"}},
    };
    for (const auto& [text, error] : cases) {
        EXPECT_EQ(failure(text), error) << text;
    }
}

// ---- Looking up a single gas ----

TEST(TransportDbPure, FindsSingleGasRecordsIgnoringLetterCaseButNeverPairs) {
    const TransportDb& db = tavix_data::transport_data();
    const TransRecord* carbon_monoxide = db.pure("CO");
    ASSERT_TRUE(carbon_monoxide);
    EXPECT_FALSE(carbon_monoxide->partner);
    EXPECT_EQ(carbon_monoxide->viscosity.size(), 3u);

    // Blanks around the name do not matter either, and the record found keeps the file's spelling,
    // CL2.
    for (const std::string_view name : {"cl2", "Cl2", " CL2 "}) {
        const TransRecord* chlorine = db.pure(name);
        ASSERT_TRUE(chlorine) << name;
        EXPECT_EQ(chlorine->name, "CL2");
    }
    // Named only as partners of a pair, or not at all.
    EXPECT_FALSE(db.pure("H+"));
    EXPECT_FALSE(db.pure("CO2 H2"));
    EXPECT_FALSE(db.pure("Bi"));
}

}  // namespace
