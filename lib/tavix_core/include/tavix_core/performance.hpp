#pragma once
#include <string>
#include <vector>

namespace tavix_core::performance {

struct SpeciesAmount {
    std::string name;
    double moles = 0.0;
    bool condensed = false;
};

// One state of the products as the result carries it.
struct StateResult {
    double t_k = 0.0;
    double p_atm = 0.0;
    double enthalpy_kcal = 0.0;
    double entropy = 0.0;  // cal/K
    double gamma = 0.0;    // cp_total / (cp_total - R n_gas)
    double gas_moles = 0.0;
    double condensed_moles = 0.0;
    double rt_over_v = 0.0;                  // atm per gas mole
    double cp_gas_molar = 0.0;               // cal/(mol K) per mole of gas
    double cp_total_molar = 0.0;             // cal/(mol K) per mole of products
    double mol_weight = 0.0;                 // g/mol over all moles
    std::vector<SpeciesAmount> composition;  // largest amount first
};

}  // namespace tavix_core::performance
