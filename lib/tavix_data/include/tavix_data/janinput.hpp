#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/species.hpp"
#include "tavix_data/cea.hpp"

// The legacy product-species file JANINPUT.DAT: fixed-column records of one or two blocks, each a
// header line and two coefficient lines of a 7-term fit in T/1000 (calories, kcal for enthalpy).
namespace tavix_data::janinput {

// One record header line as read (the A line of a record, or the D line that repeats it).
struct Header {
    std::string name;  // the descriptive name of columns 1-30
    std::vector<tavix_core::species::FormulaTerm> formula;
    std::int64_t serial = 0;
    std::int32_t charge = 0;
    tavix_core::species::Phase phase = tavix_core::species::Phase::Gas;
};

// The four numbers of a coefficient line and the bounds it is written for, K.
struct Coefficients {
    std::array<double, 4> numbers{};
    double t_low = 0.0;
    double t_high = 0.0;
};

// The legacy species set of a text in JANINPUT.DAT form, gases first. Reading starts at the first
// line holding "(C)", "(G)" or "(L)" in columns 35-37 (no such line: an empty set) and ends at the
// first line where a header is expected and none is found.
tavix_core::Result<tavix_core::species::SpeciesSet, cea::ParseError> parse(std::string_view text);

// The same for the compiled-in JANINPUT.DAT.
tavix_core::Result<tavix_core::species::SpeciesSet, cea::ParseError> parse();

// A header line, `line_number` counted from 1. Nothing when the serial field (columns 73-78) is 0,
// blank or not a number: the line is then no header. An unknown phase or element is an error.
tavix_core::Result<std::optional<Header>, cea::ParseError> parse_header(std::string_view line, std::size_t line_number);

// A number that does not read is 0, never an error.
Coefficients parse_coeffs(std::string_view line);

// A whole number; 0 when the field is empty, a lone sign, not a whole number or out of range.
std::int64_t parse_i(std::string_view field);

}  // namespace tavix_data::janinput

namespace tavix_data {

// The legacy species set of the compiled-in JANINPUT.DAT, built by the first caller and shared
// read-only afterwards (see BuiltOnce). A compiled-in file that does not read is a
// tavix_core::ProgramFault.
const tavix_core::species::SpeciesSet& legacy_species();

}  // namespace tavix_data
