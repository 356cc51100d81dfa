#include "tavix_core/species.hpp"

#include <algorithm>

namespace tavix_core::species {

SpeciesSet::SpeciesSet(std::vector<Species> species) : species_(std::move(species)) {
    // A stable sort on a two-valued key: gases first, each group in its given order.
    std::stable_partition(species_.begin(), species_.end(), [](const Species& s) { return !s.condensed(); });
    gas_count_ = static_cast<std::size_t>(
        std::count_if(species_.begin(), species_.end(), [](const Species& s) { return !s.condensed(); }));
}

}  // namespace tavix_core::species
