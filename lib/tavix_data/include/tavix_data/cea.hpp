#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tavix_core/result.hpp"
#include "tavix_core/species.hpp"

namespace tavix_data::cea {

// The error of the data-file readers: where the text went wrong and why.
struct ParseError {
    std::uint32_t line = 0;  // 1-based line of the text read; 0 when no line applies
    std::string msg;

    // `ParseError { line: 12, msg: "bad number \"x\": invalid float literal" }`, for fault messages.
    std::string debug_text() const;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Product species of a text in NASA CEA thermo.inp form: the records before the line beginning
// "END", gases first and file order within each phase group. Records with no intervals, an element
// not in ELEMENT_TABLE or a fit of other exponents are dropped silently.
tavix_core::Result<tavix_core::species::SpeciesSet, ParseError> parse(std::string_view text);

// One real number of the format, Fortran "D" exponents included; a blank field is 0. On failure,
// the reason ("bad number \"...\": invalid float literal"); the caller adds the line.
tavix_core::Result<double> parse_d(std::string_view field);

}  // namespace tavix_data::cea

namespace tavix_data {

// The species set of NASA's thermo.inp joined with the bismuth supplement: thermo.inp's gases, the
// bismuth gases, thermo.inp's condensed species, the bismuth condensed species. Built by the first
// caller, shared read-only afterwards (see BuiltOnce). A compiled-in file that does not read is a
// tavix_core::ProgramFault.
const tavix_core::species::SpeciesSet& cea_species();

// The build cea_species() runs once: reads both compiled-in files and joins them.
tavix_core::species::SpeciesSet build_cea_species();

}  // namespace tavix_data
