#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// The burn-rate law r = a·(P/p_ref)ⁿ fitted from measured pressure and rate pairs, in SI units only:
// pressures in Pa, rates in m/s, the coefficient in mm/s. The sibling programs fit the same points the
// same way, so all of them find the same law.
namespace tavix_eb::fit {

struct Point {
    double p_pa = 0.0;
    double r_m_s = 0.0;
    std::string test;  // the firing or measurement the point came from; may be empty
};

// An acceptance criterion the fit misses: what the fit has and what the criterion asks for.
struct Shortfall {
    std::string code;  // "low_r2" or "narrow_pressure_span"
    double got = 0.0;
    double need = 0.0;
};

// A fit with shortfalls is still the best line through the points; its users mark it with a caveat.
struct Fit {
    double a_mm_s = 0.0;  // the rate at the reference pressure
    double n = 0.0;
    double p_ref_pa = 0.0;
    double r2 = 0.0;                 // of ln r on ln P, 0 to 1
    std::vector<double> valid_pa;    // lowest and highest pressure of the points
    std::vector<std::string> tests;  // distinct trimmed references, first occurrence first
    std::size_t point_count = 0;
    double pressure_span = 0.0;  // highest pressure over lowest
    std::vector<Shortfall> shortfalls;
};

constexpr double MIN_R2 = 0.95;
constexpr double MIN_PRESSURE_SPAN = 2.0;

// Every point is used; a point that cannot be used fails the whole fit with a message for the user.
tavix_core::Result<Fit> fit_points(std::span<const Point> points, double p_ref_pa);

// Keys in declaration order; a number that is not finite is null.
void to_json(tavix_core::json::Value& value, const Shortfall& shortfall);
void to_json(tavix_core::json::Value& value, const Fit& fit);

}  // namespace tavix_eb::fit
