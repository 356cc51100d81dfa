/*
 * Reads transport-property text into a TransportDb, one header line at a time with the fit lines
 * that follow it. The header's code says how many viscosity and conductivity fits to expect; parse
 * pulls that many lines from the same LineReader, and read_fit sorts each into its list by its
 * kind letter. Lines that are not headers are skipped between records, but inside a record the
 * first error ends the parse and no partial database is returned. An "end" line stops reading.
 */
#include "tavix_data/trans.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "tavix_core/text.hpp"
#include "tavix_data/columns.hpp"

namespace tavix_data::trans {

using cea::ParseError;
using tavix_core::transport::TransFit;
using tavix_core::transport::TransportDb;
using tavix_core::transport::TransRecord;

tavix_core::Result<double> parse_e(std::string_view field) {
    std::string compact;
    compact.reserve(field.size());
    std::size_t at = 0;
    while (at < field.size()) {
        const auto c = static_cast<unsigned char>(field[at]);
        if (c < 0x80) {
            // Blanks are dropped inside the number as well as around it, so "0.62 E 01" becomes
            // "0.62E01".
            if (!(c == ' ' || (c >= '\t' && c <= '\r'))) compact += static_cast<char>(c);
            ++at;
            continue;
        }
        // A multi-byte character is white space when trimming leaves nothing of it.
        std::size_t length = 1;
        while (at + length < field.size() && (static_cast<unsigned char>(field[at + length]) & 0xC0) == 0x80) ++length;
        const std::string_view character = field.substr(at, length);
        if (!tavix_core::text::trim(character).empty()) compact += character;
        at += length;
    }
    auto value = cea::parse_d(compact);
    // The message quotes the field as it stood in the file, with its blanks, and not the compacted
    // text.
    if (!value)
        return tavix_core::fail("bad number " + tavix_core::text::debug_quote(field) + ": invalid float literal");
    return value;
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool begins_with_blank(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// "V" n "C" m at columns 33-40: n viscosity fits and m conductivity fits.
std::optional<std::pair<std::size_t, std::size_t>> record_code(std::string_view line) {
    const std::string_view code = field(line, 33, 40);
    // Only the first four characters count, with capital letters and single digits: "V3C2" gives 3
    // and 2, and each count is at most 9. Any other text means the line is not a header.
    if (code.size() < 4 || code[0] != 'V' || !is_digit(code[1]) || code[2] != 'C' || !is_digit(code[3])) {
        return std::nullopt;
    }
    return std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(code[1] - '0'),
                                               static_cast<std::size_t>(code[3] - '0')};
}

// The fit of one fit line whose number is `line_number`, appended to the list its kind names.
std::optional<ParseError> read_fit(std::string_view line, std::uint32_t line_number, TransRecord& record) {
    constexpr std::array<std::pair<std::size_t, std::size_t>, 6> COLUMNS{
        {{3, 11}, {12, 20}, {21, 35}, {36, 50}, {51, 65}, {66, 80}}};
    std::array<double, 6> numbers{};
    // All six numbers are read before the kind letter is checked, so a line with both a bad number
    // and a bad kind reports the number.
    for (std::size_t k = 0; k < COLUMNS.size(); ++k) {
        auto value = parse_e(raw_field(line, COLUMNS[k].first, COLUMNS[k].second));
        if (!value) return ParseError{line_number, std::move(value.error().message)};
        numbers[k] = *value;
    }
    const TransFit fit{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    const std::string kind = tavix_core::text::upper_ascii(field(line, 2, 2));
    if (kind == "V") {
        record.viscosity.push_back(fit);
    } else if (kind == "C") {
        record.conductivity.push_back(fit);
    } else {
        return ParseError{line_number, "expected V or C, found " + tavix_core::text::debug_quote(kind)};
    }
    return std::nullopt;
}

}  // namespace

tavix_core::Result<TransportDb, ParseError> parse(std::string_view text) {
    TransportDb db;
    LineReader lines(text);
    while (const auto line = lines.next()) {
        const std::string_view trimmed = tavix_core::text::trim(*line);
        // Lines with a leading blank are never taken as headers. This test also precedes the "end"
        // test, so an indented "end" is skipped and does not stop the parse.
        if (trimmed.empty() || begins_with_blank(*line)) continue;
        if (tavix_core::text::lower_ascii(trimmed) == "end") break;
        const auto code = record_code(*line);
        if (!code) continue;

        const std::uint32_t header_number = lines.line_number();
        TransRecord record;
        record.name = field(*line, 1, 16);
        if (record.name.empty()) return ParseError{header_number, "record has no species name"};
        if (const std::string_view partner = field(*line, 17, 32); !partner.empty()) record.partner = partner;
        record.comment = field(*line, 41, 80);

        const auto [viscosity_count, conductivity_count] = *code;
        record.viscosity.reserve(viscosity_count);
        record.conductivity.reserve(conductivity_count);
        // The viscosity and conductivity lines may come in any order, because only their total is
        // fixed here.
        for (std::size_t k = 0; k < viscosity_count + conductivity_count; ++k) {
            const auto fit_line = lines.next();
            if (!fit_line) return ParseError{lines.line_number(), "truncated record for " + record.name};
            if (auto error = read_fit(*fit_line, lines.line_number(), record)) return std::move(*error);
        }
        // The total can be right while the split is wrong: a V1C2 header followed by two V lines
        // and one C line reads three lines and fails here.
        if (record.viscosity.size() != viscosity_count || record.conductivity.size() != conductivity_count) {
            return ParseError{lines.line_number(), record.name + ": header says V" + std::to_string(viscosity_count) +
                                                       "C" + std::to_string(conductivity_count) + " but found V" +
                                                       std::to_string(record.viscosity.size()) + "C" +
                                                       std::to_string(record.conductivity.size())};
        }
        db.records.push_back(std::move(record));
    }
    // Line number 0 is used because this error belongs to no single line.
    if (db.records.empty()) return ParseError{0, "no transport records found"};
    return db;
}

}  // namespace tavix_data::trans
