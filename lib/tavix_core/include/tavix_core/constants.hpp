#pragma once

// The program's physical constants and unit conversions, each figure once. Figures that follow from
// others are worked out here from them, so that no rounded product of two constants hides anywhere;
// where the files and pages are written with a rounded figure instead, it stands here, saying so.
namespace tavix_core::constants {

inline constexpr double R = 1.9871;              // gas constant, cal/(mol K), as the engine reckons with it
inline constexpr double J_PER_CAL = 4.184;       // thermochemical calorie
inline constexpr double PA_PER_ATM = 101325.0;   // standard atmosphere
inline constexpr double PA_PER_BAR = 100000.0;   // bar
inline constexpr double G0_M_S2 = 9.80665;       // standard gravity
inline constexpr double METRES_PER_FOOT = 0.3048;  // international foot
inline constexpr double METRES_PER_INCH = 0.0254;
inline constexpr double MM_PER_IN = 25.4;
inline constexpr double KG_PER_LB = 0.45359237;  // avoirdupois pound
inline constexpr double G0_FT_S2 = G0_M_S2 / METRES_PER_FOOT;
inline constexpr double GAS_LITRE_ATM = 0.08205;  // gas constant, litre atm / (mol K)

// The gas constant in J/(mol K) to the full figure, for the specific force. The engine's R above is
// older and shorter (1.9871 x 4.184 = 8.3140); each stays with the figures reckoned with it.
inline constexpr double R_J = 8.314462618;

// Pressure. A pound-force on a square inch, Pa, and psi per MPa from it, to the figure that is typed
// and shown.
inline constexpr double PA_PER_PSI = 6894.757293168;
inline constexpr double PSI_PER_MPA = 145.037738;
// psi per atm where a pressure crosses between psi and the engine's atm: the figure the page, the
// recipe files and the results work with. 101325 / PA_PER_PSI would give 14.69595; both stay, since
// either change would move every pressure that crosses: psi to atm and back by this figure, psi to Pa
// (the sibling files, the burn-rate fit) by PA_PER_PSI, never through the atmosphere.
inline constexpr double PSI_PER_ATM = 14.70069;

// Standard gravity in ft/s to five figures: the factor between pound-mass and pound-force of the
// motor-ballistics formulas (Kn, pressure from a burn) and the data sheet's Isp* = c* / g0, which are
// stated with it. The performance figures use G0_FT_S2, the exact quotient.
inline constexpr double G0_FT_S2_FIVE_FIGURES = 32.174;

// Density: g/cc in one lb/in3 (0.45359237 kg / 16.387064 cm3 = 27.679905) to the figure the
// ingredient records and the lb/in3 that commands take are written with.
inline constexpr double G_CC_PER_LB_IN3 = 27.6799;
// Mass flux: kg/(m2 s) in one lb/(in2 s), KG_PER_LB / METRES_PER_INCH^2, as the sibling files have it.
inline constexpr double KG_M2_S_PER_LB_IN2_S = 703.069579639159;
// The throat area per mass flow of the result, in2 per lb/s from m2 per g/s: in2 per m2 and lb per g,
// each to the figure the result has always carried.
inline constexpr double IN2_PER_M2 = 1550.0;
inline constexpr double LB_PER_G = 0.00220462;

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
