#pragma once

// The engine's physical constants and unit conversions, in one place. Figures that follow from others
// are worked out here from them, so that no rounded product of two constants hides anywhere.
namespace tavix_core::constants {

inline constexpr double R = 1.9871;              // gas constant, cal/(mol K)
inline constexpr double J_PER_CAL = 4.184;       // thermochemical calorie
inline constexpr double PA_PER_ATM = 101325.0;   // standard atmosphere
inline constexpr double PA_PER_BAR = 100000.0;   // bar
inline constexpr double PSI_PER_ATM = 14.70069;  // the program's psi to atm, as the page and the files use it
inline constexpr double G0_M_S2 = 9.80665;       // standard gravity
inline constexpr double M_PER_FT = 0.3048;       // international foot
inline constexpr double G0_FT_S2 = G0_M_S2 / M_PER_FT;
inline constexpr double GAS_LITRE_ATM = 0.08205;  // gas constant, litre atm / (mol K)

// A square root the compiler works out (Newton's iteration from above), for derived constants.
constexpr double root(double x) {
    double r = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 100; ++i) r = 0.5 * (r + x / r);
    return r;
}

// One bar in atm: the standard-state pressure of NASA's species data.
inline constexpr double BAR_IN_ATM = PA_PER_BAR / PA_PER_ATM;

// Exhaust speed from an enthalpy drop: u = sqrt(2 x 4184 J/kg per cal/g x dH), m/s.
inline constexpr double TWICE_J_PER_KG_PER_CAL_G = 2.0 * J_PER_CAL * 1000.0;

// Specific impulse in seconds per square root of the enthalpy drop in cal/g: sqrt(2 x 4184) / g0.
inline constexpr double ISP_PER_ROOT_CAL_G = root(TWICE_J_PER_KG_PER_CAL_G) / G0_M_S2;

// Thrust coefficient from Isp (s), chamber pressure (atm) and throat area per unit mass flow (m2 per
// g/s): CF = Isp g0 x 0.001 kg/g / (Pc x 101325 Pa/atm x A).
inline constexpr double THRUST_PER_ISP_PRESSURE_AREA = G0_M_S2 * 0.001 / PA_PER_ATM;

}  // namespace tavix_core::constants
