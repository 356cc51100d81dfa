#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tavix_core/json.hpp"

// Oxygen balance and equivalence ratio of a recipe, from its gram-atoms.
namespace tavix_core::balance {

struct Balance {
    double oxygen_balance_pct = 0.0;          // percent of the recipe's mass; negative when oxygen is lacking
    std::optional<double> equivalence_ratio;  // fuel valences over oxidizer valences
    std::vector<std::string> unknown;         // recipe elements without a valence
};

json::Value to_json(const Balance& balance);

}  // namespace tavix_core::balance
