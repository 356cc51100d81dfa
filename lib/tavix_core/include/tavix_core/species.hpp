#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tavix_core/constants.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/thermo.hpp"

namespace tavix_core::species {

enum class Phase : std::uint8_t { Gas = 0, Solid = 1, Liquid = 2 };

// (element row of ELEMENT_TABLE, count)
using FormulaTerm = std::pair<std::size_t, double>;

// Elements by their rows of ELEMENT_TABLE.
using ElementSet = std::bitset<elements::ELEMENT_COUNT>;

// One product species, built by a species reader and never changed afterwards.
struct Species {
    std::string name;                  // as the data file writes it, e.g. "CO2", "AL2O3(a)"
    std::string comment;               // free text after the name in the data record
    std::vector<FormulaTerm> formula;  // empty for the electron
    thermo::SpeciesThermo mixture_state;
    double dhf_kcal_mol = 0.0;  // from the data file; the fits carry the enthalpy the solver uses
    std::int32_t charge = 0;    // -1 for the electron
    Phase phase = Phase::Gas;

    bool condensed() const { return phase != Phase::Gas; }
};

// g/mol: the formula's atomic weights from ELEMENT_TABLE's `weight` column, or its `legacy_weight`
// column; 0 for the electron.
double molecular_weight(const Species& species, bool use_legacy_weights);

// The species of one database, gases first; within each group the data file's order is kept.
// The solver relies on this: its first species are exactly its gases.
//
// A database's entropies belong to the standard-state pressure its fits were made for: NASA's
// 9-coefficient fits, and every set built from them, to 1 bar. A gas's chemical potential then
// carries ln(p / p0), with p0 that pressure.
class SpeciesSet {
public:
    SpeciesSet() = default;
    explicit SpeciesSet(std::vector<Species> species, double standard_pressure_atm = constants::BAR_IN_ATM);

    double standard_pressure_atm() const { return standard_pressure_atm_; }

    std::span<const Species> species() const { return species_; }
    std::size_t size() const { return species_.size(); }
    std::size_t gas_count() const { return gas_count_; }
    const Species& operator[](std::size_t index) const { return species_[index]; }
    auto begin() const { return species_.begin(); }
    auto end() const { return species_.end(); }

    // The elements each species' formula names, whatever their counts, in the order of the species.
    std::span<const ElementSet> element_sets() const { return element_sets_; }

private:
    std::vector<Species> species_;
    std::vector<ElementSet> element_sets_;  // one per species, in the same order
    std::size_t gas_count_ = 0;
    double standard_pressure_atm_ = constants::BAR_IN_ATM;
};

}  // namespace tavix_core::species
