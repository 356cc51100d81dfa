#pragma once
#include <cstdint>
#include <vector>

#include "tavix_core/json.hpp"

// The burn-rate law r = a·Pⁿ as fitted from test firings, r in in/s and P in psi.
namespace tavix_core::burnrate {

// One firing: its average chamber pressure and the burn rate it showed.
struct BurnTest {
    double pressure_psi = 0.0;
    double rate_in_s = 0.0;
};

struct BurnFit {
    double a = 0.0;              // in/s at psi
    double n = 0.0;              // pressure exponent
    double a_si = 0.0;           // the same law's coefficient for mm/s at MPa
    double r_squared = 0.0;      // of the straight line through ln r against ln P
    std::vector<double> fitted;  // the law's rate at every given firing's pressure, used or not, in order
    std::uint64_t tests_used = 0;
};

// The six keys in declaration order; a number that is not finite is null.
void to_json(json::Value& value, const BurnFit& fit);

}  // namespace tavix_core::burnrate
