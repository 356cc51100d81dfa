#pragma once
#include <cstdint>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record_fields.hpp"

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

// The six keys in declaration order; a number that is not finite is null. The page sends a fit back as it
// was given, and it is read from the same list.
void fields(auto& each, json::Of<BurnFit> auto& fit) {
    each.record("BurnFit");
    each.required("a", fit.a, json::number_field);
    each.required("n", fit.n, json::number_field);
    each.required("a_si", fit.a_si, json::number_field);
    each.required("r_squared", fit.r_squared, json::number_field);
    each.required("fitted", fit.fitted, json::array_of(json::number_field));
    each.required("tests_used", fit.tests_used, json::integer_field);
}

void to_json(json::Value& value, const BurnFit& fit);

}  // namespace tavix_core::burnrate
