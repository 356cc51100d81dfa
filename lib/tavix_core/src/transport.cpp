#include "tavix_core/transport.hpp"

namespace tavix_core::transport {

json::Value to_json(const Transport& transport) {
    json::Value value = json::Value::object();
    value["viscosity_mp"] = json::number(transport.viscosity_mp);
    value["conductivity_mw"] = json::number(transport.conductivity_mw);
    value["prandtl"] = json::number(transport.prandtl);
    value["cp_gas_j_kg_k"] = json::number(transport.cp_gas_j_kg_k);
    value["gas_mol_weight"] = json::number(transport.gas_mol_weight);
    value["gas_mass_g"] = json::number(transport.gas_mass_g);
    value["coverage"] = json::number(transport.coverage);
    value["estimated"] = transport.estimated;
    value["extrapolated"] = transport.extrapolated;
    return value;
}

}  // namespace tavix_core::transport
