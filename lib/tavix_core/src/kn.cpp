/*
 * Models the burning of a set of grains and relates Kn to chamber pressure. Bates turns dimensions
 * into a web and a burning area at a burnt depth, which the peak and mean sample over grids
 * spanning the web. Ballistics converts between Kn and pressure through one shared factor, k().
 * The calculations never call the checks, so both must have passed beforehand.
 */
#include "tavix_core/kn.hpp"

#include <algorithm>
#include <cmath>

#include "tavix_core/constants.hpp"

namespace tavix_core::kn {
namespace {

bool positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

}  // namespace

Result<void> Bates::check() const {
    // Negated comparisons, so that a NaN dimension fails as well.
    if (!(od_in > 0.0 && length_in > 0.0)) return fail("Enter the grain outside diameter and length.");
    if (!end_burner && !(core_in > 0.0 && od_in > core_in)) {
        return fail("The core diameter must be above zero and smaller than the grain outside diameter.");
    }
    // An infinite count fails too: infinity minus its truncation is NaN.
    if (!(count >= 1.0 && count - std::trunc(count) == 0.0)) {
        return fail("The number of grains must be a whole number.");
    }
    return ok();
}

double Bates::web() const {
    if (end_burner) return length_in * count;
    // Fire eats outward from the core and inward from both ends; the first to run out ends the
    // burn. Diameter 2, core 1, length 4 give min(0.5, 2) = 0.5.
    return std::min((od_in - core_in) / 2.0, length_in / 2.0);
}

double Bates::burning_area(double x) const {
    if (end_burner) return x <= web() ? QUARTER_PI * (od_in * od_in) : 0.0;
    const double burnt = x + x;
    const double d = core_in + burnt;
    // Two ring-shaped ends plus the core wall, whose diameter grows by 2x while its length shrinks
    // by 2x.
    const double one_grain = HALF_PI * (od_in * od_in - d * d) + PI * d * (length_in - burnt);
    // Beyond the web the sum can turn negative.
    return std::max(one_grain, 0.0) * count;
}

Result<void> Ballistics::check() const {
    if (!positive(a)) return fail("The burn rate coefficient must be above zero.");
    if (!(std::isfinite(n) && n < 1.0)) {
        return fail("The burn rate exponent must be below 1; at 1 or above the chamber pressure has no stable value.");
    }
    if (!positive(density_lb_in3)) return fail("The recipe has no density, which Kn needs.");
    if (!positive(cstar_ft_s)) return fail("The recipe has no c*. Solve it on the Formulation page first.");
    return ok();
}

double Ballistics::k() const {
    return density_lb_in3 * a * cstar_ft_s / constants::G0_FT_S2_FIVE_FIGURES;
}

double Ballistics::kn_for(double psi) const {
    return std::pow(psi, 1.0 - n) / k();
}

// Inverts kn_for; n below 1 keeps the exponent positive and finite. With n = 0.5, doubling Kn
// quadruples the pressure.
double Ballistics::pressure_for(double kn) const {
    return std::pow(kn * k(), 1.0 / (1.0 - n));
}

std::array<double, GRID_STEPS + 1> endpoint_grid(double web) {
    std::array<double, GRID_STEPS + 1> grid{};
    for (std::size_t i = 0; i <= GRID_STEPS; ++i) {
        grid[i] = static_cast<double>(i) * web / static_cast<double>(GRID_STEPS);
    }
    return grid;
}

std::array<double, GRID_STEPS> midpoint_grid(double web) {
    std::array<double, GRID_STEPS> grid{};
    for (std::size_t j = 0; j < GRID_STEPS; ++j) {
        grid[j] = (static_cast<double>(j) + 0.5) * web / static_cast<double>(GRID_STEPS);
    }
    return grid;
}

double peak_area(const Bates& grains) {
    double peak = 0.0;
    for (const double x : endpoint_grid(grains.web())) {
        const double area = grains.burning_area(x);
        if (area > peak) peak = area;
    }
    return peak;
}

double mean_area(const Bates& grains) {
    double sum = 0.0;
    // Midpoint rule: equal slices of web, so a plain average suffices.
    for (const double x : midpoint_grid(grains.web())) sum += grains.burning_area(x);
    return sum / static_cast<double>(GRID_STEPS);
}

double volume(const Bates& grains) {
    const double core = grains.end_burner ? 0.0 : grains.core_in;
    return (grains.od_in * grains.od_in - core * core) * QUARTER_PI * grains.length_in * grains.count;
}

double circle_area(double d) {
    return d * (d * QUARTER_PI);
}

}  // namespace tavix_core::kn
