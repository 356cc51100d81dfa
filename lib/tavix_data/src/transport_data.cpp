/*
 * Supplies the transport data from trans.inp: trans::parse() returns a failure as a ParseError,
 * while transport_data() turns one into a ProgramFault.
 */
#include <string_view>

#include "read_embedded.hpp"
#include "tavix_data/built_once.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/trans.hpp"

namespace tavix_data {

using tavix_core::transport::TransportDb;

tavix_core::Result<TransportDb, cea::ParseError> trans::parse() {
    return parse(data_file("trans.inp"));
}

const TransportDb& transport_data() {
    static BuiltOnce<TransportDb> table;
    // The inner lambda selects the text overload of trans::parse.
    return table.get(
        [] { return read_embedded("trans.inp", [](std::string_view text) { return trans::parse(text); }); });
}

}  // namespace tavix_data
