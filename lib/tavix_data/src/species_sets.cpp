#include <string>
#include <utility>
#include <vector>

#include "read_embedded.hpp"
#include "tavix_data/built_once.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/janinput.hpp"

namespace tavix_data {

using tavix_core::species::SpeciesSet;

SpeciesSet build_cea_species() {
    const auto nasa = read_embedded("thermo.inp", cea::parse);
    const auto bismuth = read_embedded("thermo_bismuth.inp", cea::parse);
    std::vector<tavix_core::species::Species> joined;
    joined.reserve(nasa.size() + bismuth.size());
    // Re-sorting the joined list puts the supplement's gases after NASA's gases and its condensed
    // species after NASA's condensed species.
    joined.assign(nasa.begin(), nasa.end());
    joined.insert(joined.end(), bismuth.begin(), bismuth.end());
    // NASA's data and the bismuth supplement (made for the same standard state) are at 1 bar.
    return SpeciesSet(std::move(joined), nasa.standard_pressure_atm());
}

const SpeciesSet& cea_species() {
    static BuiltOnce<SpeciesSet> table;
    return table.get(build_cea_species);
}

tavix_core::Result<SpeciesSet, cea::ParseError> janinput::parse() {
    return parse(data_file("JANINPUT.DAT"));
}

const SpeciesSet& legacy_species() {
    static BuiltOnce<SpeciesSet> table;
    return table.get(
        [] { return read_embedded("JANINPUT.DAT", [](std::string_view text) { return janinput::parse(text); }); });
}

}  // namespace tavix_data
