#pragma once
#include <string>
#include <vector>

#include "tavix_core/json.hpp"

// Transport properties of the gas of one equilibrium state.
namespace tavix_core::transport {

struct Transport {
    double viscosity_mp = 0.0;     // millipoise
    double conductivity_mw = 0.0;  // frozen conductivity, mW/(cm K)
    double prandtl = 0.0;
    double cp_gas_j_kg_k = 0.0;          // J/(kg K)
    double gas_mol_weight = 0.0;         // g/mol
    double gas_mass_g = 0.0;             // g, whole recipe
    double coverage = 0.0;               // mole fraction of the gas whose viscosity is tabulated, 0 to 1
    std::vector<std::string> estimated;  // gases whose viscosity was estimated, largest first, at most 5
    bool extrapolated = false;           // some fit was used outside its temperature range
};

json::Value to_json(const Transport& transport);

}  // namespace tavix_core::transport
