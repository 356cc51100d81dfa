#pragma once
#include "tavix_core/species.hpp"
#include "tavix_core/thermo.hpp"

// The engine's records that the readers of species files (cea, janinput) build, by their short names.
namespace tavix_data {

using tavix_core::species::Phase;
using tavix_core::species::Species;
using tavix_core::species::SpeciesSet;
using tavix_core::thermo::Interval;
using tavix_core::thermo::ThermoFit;

}  // namespace tavix_data
