#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "tavix_core/result.hpp"

// Grain sets and the propellant data that Kn (burning area over throat area) needs, with the geometry
// of their burn. US customary units throughout: inches, in², in³, psi, in/s, lb/in³, ft/s; the burn-rate
// law is r = a·Pⁿ with r in in/s and P in psi. Nothing here keeps state or does input or output.
namespace tavix_core::kn {

// The nearest doubles.
constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double QUARTER_PI = 0.7853981633974483;

// Both sampling grids take this many steps across the web.
constexpr std::size_t GRID_STEPS = 400;

// A set of identical grains: BATES grains (cored, burning on the core and both ends) or end burners
// (solid grains burning on one face, one after another).
struct Bates {
    double od_in = 0.0;    // outside diameter; for an end burner the diameter of the burning face
    double core_in = 0.0;  // core diameter; not used for an end burner
    double length_in = 0.0;
    double count = 0.0;  // read as any number so that a fraction reaches the check's own message
    bool end_burner = false;

    // Refused with the first failing test's message, or fine when the set is usable.
    Result<void> check() const;

    // Defined for a set that passed `check`:
    // The distance that burns from every surface before the set is spent: BATES grains are spent when
    // the core reaches the outside or the two ends meet; end burners burn through the whole stack.
    double web() const;
    // The burning area of the whole set after `x` inches have burnt from every burning surface,
    // 0 <= x <= web(). One end burner burns at a time, so `count` does not multiply its face.
    double burning_area(double x) const;
};

struct Ballistics {
    double a = 0.0;  // in/s at psi
    double n = 0.0;
    double density_lb_in3 = 0.0;
    double cstar_ft_s = 0.0;  // as delivered: any c* efficiency is already applied

    // Refused with the first failing test's message, or fine when the data are usable.
    Result<void> check() const;

    // density × a × c* / g: with it Kn(P) = P^(1−n) / K and P(Kn) = (Kn·K)^(1/(1−n)).
    double k() const;
    // The Kn that holds the chamber at `psi`.
    double kn_for(double psi) const;
    // The chamber pressure, psi, that a Kn gives.
    double pressure_for(double kn) const;
};

// A firing whose chamber pressure is to be estimated from its Kn and burn time.
struct KnFiring {
    Bates grains;
    double throat_dia_in = 0.0;
    double burn_time_s = 0.0;
};

// x_i = (i × web) / 400 for i = 0 … 400: ignition to burnout.
std::array<double, GRID_STEPS + 1> endpoint_grid(double web);
// x_j = ((j + 0.5) × web) / 400 for j = 0 … 399: the middle of each step.
std::array<double, GRID_STEPS> midpoint_grid(double web);

// The largest burning area on the endpoint grid; samples that are not a number are passed over.
double peak_area(const Bates& grains);
// The burning area averaged over the midpoint grid, summed in grid order.
double mean_area(const Bates& grains);
// The propellant volume of the set, in³.
double volume(const Bates& grains);

// The area of a circle of diameter `d`, as d × (d × π/4).
double circle_area(double d);

}  // namespace tavix_core::kn
