#pragma once
#include <string>
#include <string_view>

#include "tavix_core/transport.hpp"
#include "tavix_data/cea.hpp"

// NASA CEA's transport data file, trans.inp: viscosity and conductivity fits of single gases and
// interaction viscosities of gas pairs.
namespace tavix_data::trans {

// The compiled-in trans.inp.
tavix_core::Result<tavix_core::transport::TransportDb, cea::ParseError> parse();

// A text in trans.inp form: records up to a line reading "end" in any letter case; at least one.
tavix_core::Result<tavix_core::transport::TransportDb, cea::ParseError> parse(std::string_view text);

// One number of the format: every blank inside is dropped first, so the file's "0.61205763E 00"
// (a blank for the exponent's plus sign) reads; "D" exponents read as "E"; an empty field is 0.
// On failure, the reason ("bad number \"...\": invalid float literal"); the caller adds the line.
tavix_core::Result<double> parse_e(std::string_view field);

}  // namespace tavix_data::trans

namespace tavix_data {

// The compiled-in transport database, built by the first caller and shared read-only afterwards
// (see BuiltOnce); a solve's caller passes it to the solve. A compiled-in file that does not read is
// a tavix_core::ProgramFault.
const tavix_core::transport::TransportDb& transport_data();

}  // namespace tavix_data
