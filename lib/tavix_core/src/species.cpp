#include "tavix_core/species.hpp"

#include <algorithm>

#include "tavix_core/elements.hpp"

namespace tavix_core::species {

SpeciesSet::SpeciesSet(std::vector<Species> species, double standard_pressure_atm)
    : species_(std::move(species)), standard_pressure_atm_(standard_pressure_atm) {
    // A stable sort on a two-valued key: gases first, each group in its given order.
    std::stable_partition(species_.begin(), species_.end(), [](const Species& s) { return !s.condensed(); });
    gas_count_ = static_cast<std::size_t>(
        std::count_if(species_.begin(), species_.end(), [](const Species& s) { return !s.condensed(); }));
    element_sets_.reserve(species_.size());
    for (const Species& one : species_) {
        ElementSet& named = element_sets_.emplace_back();
        for (const auto& [row, count] : one.formula) named.set(row);
    }
}

double molecular_weight(const Species& species, bool use_legacy_weights) {
    double weight = 0.0;
    for (const auto& [row, count] : species.formula) {
        const elements::Element& element = elements::row(row);
        weight += count * (use_legacy_weights ? element.legacy_weight : element.weight);
    }
    return weight;
}

}  // namespace tavix_core::species
