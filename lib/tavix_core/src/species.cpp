#include "tavix_core/species.hpp"

#include <algorithm>

namespace tavix_core::species {

SpeciesSet::SpeciesSet(std::vector<Species> species) : species_(std::move(species)) {
    std::stable_sort(species_.begin(), species_.end(),
                     [](const Species& a, const Species& b) { return !a.condensed() && b.condensed(); });
    gas_count_ = static_cast<std::size_t>(
        std::count_if(species_.begin(), species_.end(), [](const Species& s) { return !s.condensed(); }));
}

}  // namespace tavix_core::species
