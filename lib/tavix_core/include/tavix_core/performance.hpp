#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tavix_core/appearance.hpp"
#include "tavix_core/balance.hpp"
#include "tavix_core/constants.hpp"
#include "tavix_core/equilibrium.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/species.hpp"
#include "tavix_core/transport.hpp"

// The solve of one recipe: chamber by enthalpy balance, frozen and shifting expansion to the exit
// pressure, the throats, the shifting nozzle table and the result record.
//
// Units: grams of the whole recipe as entered, moles and gram-atoms for that mass, K, atm
// (1 atm = 14.70069 psi), cal and cal/K for the whole recipe.
namespace tavix_core::performance {

// Chamber products with less than this share of gas by mass drive no nozzle: the solve refuses them.
inline constexpr double LEAST_GAS_SHARE = 0.001;

struct Conditions {
    double chamber_atm = 0.0;
    double exit_atm = 0.0;          // below chamber_atm
    double density_exponent = 1.0;  // k of every density impulse Isp x (rho / 0.03613)^k, rho in lb/in3
    bool allow_ions = false;        // admit charged species and the free electron
    bool use_legacy_weights = false;
};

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

struct PerfRow {
    double isp_s = 0.0;
    double isentropic_exponent = 0.0;
    double throat_t_k = 0.0;
    double throat_p_atm = 0.0;
    double cstar_ft_s = 0.0;
    std::optional<double> isp_star_s;  // shifting only: vacuum Isp at expansion ratio 1
    double opt_expansion = 0.0;
    double density_isp = 0.0;
    double a_star_m = 0.0;  // throat area per unit mass flow, in2 per lb/s
    double exit_t_k = 0.0;
    double thrust_coefficient = 0.0;
};

// Equilibrium up to the throat, frozen composition beyond it.
struct ThroatFrozenRow {
    double isp_s = 0.0;
    double exit_t_k = 0.0;
    double opt_expansion = 0.0;
    double thrust_coefficient = 0.0;
    double density_isp = 0.0;
};

struct NozzlePoint {
    double expansion_ratio = 0.0;
    double exit_p_atm = 0.0;
    double exit_t_k = 0.0;
    double isp_optimum_s = 0.0;
    double isp_vacuum_s = 0.0;
    double isp_sea_level_s = 0.0;
    bool separates_at_sea_level = false;
};

struct TransportSet {
    std::optional<transport::Transport> chamber;
    std::optional<transport::Transport> throat;
    std::optional<transport::Transport> exhaust;
};

struct SolveResult {
    double total_mass_g = 0.0;
    double density_g_cc = 0.0;
    bool density_known = true;
    std::vector<std::pair<std::string, double>> gram_atoms;  // (symbol, gram-atoms), element-table order
    double system_enthalpy_cal = 0.0;
    StateResult chamber;
    StateResult exhaust;
    PerfRow frozen;
    PerfRow shifting;
    std::optional<ThroatFrozenRow> frozen_at_throat;
    std::vector<NozzlePoint> nozzle;
    std::size_t species_considered = 0;
    std::vector<std::string> warnings;
    appearance::Appearance appearance;
    balance::Balance balance;
    TransportSet transport;
};

// The throat a throat search finds.
struct ThroatPoint {
    double p_atm = 0.0;
    double t_k = 0.0;
    double area_per_flow = 0.0;  // throat volume over the square root of the enthalpy drop, litre / sqrt(cal)
};

// The station list of one performance calculation. Stations are numbered from 1 (the chamber); the
// exit is the last station. Slot 0 is never used.
struct Design {
    static constexpr std::size_t SLOTS = 24;

    std::array<double, SLOTS> t_k{};
    std::array<double, SLOTS> p_atm{};
    std::array<double, SLOTS> h_cal{};
    std::array<double, SLOTS> v_l{};                     // litres of the whole recipe's gas
    std::array<std::vector<std::size_t>, SLOTS> phases;  // the condensed set when the slot was written

    // Writes slot `slot` from (t, p, h) and the solver's gas moles and condensed set.
    void store(const equilibrium::Solver& solver, std::size_t slot, double t, double p, double h);

    // The performance row of one flow model from stations 1 (chamber) and 2 (exit). A shifting call
    // inserts stations where the condensed phases change and fills `nozzle_out` (when given) with the
    // table for expansion ratios 1 to 100.
    Result<PerfRow, equilibrium::SolveError> perform(equilibrium::Solver& solver, equilibrium::Flow flow,
                                                     const std::optional<ThroatPoint>& throat,
                                                     std::vector<NozzlePoint>* nozzle_out, double s0, double p_chamber,
                                                     double rho_lb_in3, double k);
};

// The throat: the pressure below the chamber's at which the flow reaches the speed of sound along the
// isentrope, where the mass flux is greatest. Where the condensed species present there differ from
// `chamber_phases` (a phase appears or melts on the way, and the speed of sound jumps), the greatest
// mass flux decides. Absent when the throat found gives no usable flux.
Result<std::optional<ThroatPoint>, equilibrium::SolveError> direct_throat(
    equilibrium::Solver& solver, equilibrium::Flow flow, double s0, double t_chamber, double p_chamber, double h0,
    std::span<const std::size_t> chamber_phases = {});

// The solver's state at (t, p) with enthalpy h (cal) and entropy s (cal/K) as a record.
StateResult snapshot(const equilibrium::Solver& solver, double t, double p, double h, double s);

// The recipe's gram-atoms as (element row, gram-atoms), ascending by row.
std::vector<std::pair<std::size_t, double>> gram_atoms(const ingredient::Formulation& formulation,
                                                       bool use_legacy_weights);

// A solver for the recipe: its admitted species, element matrix and totals, every amount 0.
// MissingElement names the first recipe element, in table order, that no admitted species contains.
Result<equilibrium::Solver, equilibrium::SolveError> prepare_solver(const species::SpeciesSet& species,
                                                                    const ingredient::Formulation& formulation,
                                                                    const Conditions& conditions,
                                                                    const equilibrium::SolverOptions& options = {});

// What a solve noticed that the user should know; the application words them.
enum class WarningCode : std::uint8_t {
    ChamberUnsettled,       // the chamber equilibrium did not settle
    FrozenUnsettled,        // nor the frozen expansion to the exit pressure
    ThroatFrozenUnsettled,  // nor the expansion frozen from the shifting throat, or it gave no enthalpy drop
    ShiftingUnsettled,      // nor the shifting expansion to the exit pressure
    SeaLevelSeparation,     // `exit_atm` is below `separation_atm`, where the flow separates at sea level
    DensityUnknown,         // an ingredient has no density
    Bismuth,                // bismuth's product data are old and extrapolated
    ExponentAtMostOne,      // `value`: the shifting expansion's isentropic exponent, at or below 1
    ThrustBeyondIdeal,      // `value`: the shifting thrust coefficient, above `limit`, the ideal nozzle's
                            // at that exponent and pressure ratio
    BelowDataRange,         // at `station`, `value` (K) lies more than BELOW_DATA_ALLOWANCE_K below `limit`, the
                            // lowest temperature of the data of `species` (condensed, present there), whose
                            // properties are extrapolated
};

// Where in the solve a state lies.
enum class Station : std::uint8_t { Chamber, Throat, Exit, FrozenExit };

// A station this far below the data of a condensed species present there carries a warning, K.
inline constexpr double BELOW_DATA_ALLOWANCE_K = 50.0;

struct Warning {
    Warning() = default;
    Warning(WarningCode warning_code, double warning_value = 0.0, double warning_limit = 0.0,
            Station at = Station::Chamber, std::string names = {})
        : code(warning_code), value(warning_value), limit(warning_limit), station(at), species(std::move(names)) {}

    WarningCode code = WarningCode::ChamberUnsettled;
    double value = 0.0;  // SeaLevelSeparation: the exit pressure, atm
    double limit = 0.0;  // SeaLevelSeparation: the pressure at which the flow separates, atm
    Station station = Station::Chamber;
    std::string species;  // BelowDataRange: the species' names, ", " between them

    friend bool operator==(const Warning&, const Warning&) = default;
};

// The ambient pressure (atm) at which a nozzle expanding to `exit_atm` separates by the Schmucker
// criterion; 1 atm for a subsonic exit.
double separation_pressure_atm(double isentropic_exponent, double chamber_atm, double exit_atm);

// The sea-level separation warning, or nothing when the exit pressure is at or above separation.
std::optional<Warning> separation_warning(double isentropic_exponent, double chamber_atm, double exit_atm);

// The thrust coefficient of an ideal nozzle expanding a gas of isentropic exponent `isentropic_exponent`
// from `chamber_atm` to `exit_atm` (optimum expansion). At or below 1, where no ideal gas lies, the
// limit as the exponent falls to 1, sqrt(2 ln(Pc/Pe) / e), the most any ideal gas gives.
double ideal_thrust_coefficient(double isentropic_exponent, double chamber_atm, double exit_atm);

// What the engine makes of one recipe.
struct Solution {
    SolveResult result;             // its `warnings` are left for the application to word
    std::vector<Warning> warnings;  // in the order they arose, each at most once
    equilibrium::Statistics statistics;
};

// The whole solve, worked at a mass of 100 g whatever the recipe's, with the extensive figures scaled
// back to the recipe's grams. The caller guarantees finite pressures above 0 with the exit below the
// chamber, at least one item and every weight finite and above 0. Besides the solver's own errors it
// refuses a recipe whose chamber temperature lies beyond the species data (ColderThanData,
// HotterThanData) or whose products are hardly gas (NoGas).
Result<Solution, equilibrium::SolveError> solve_with(const species::SpeciesSet& species,
                                                     const transport::TransportDb& transport,
                                                     const ingredient::Formulation& formulation,
                                                     const Conditions& conditions);

// The JSON of each record, keys in field order. `write_json` writes the text straight from the record,
// as the solve command sends it; `to_json` gives the value, read back from that text.
void write_json(json::Writer& out, const SpeciesAmount& amount);
void write_json(json::Writer& out, const StateResult& state);
void write_json(json::Writer& out, const PerfRow& row);
void write_json(json::Writer& out, const ThroatFrozenRow& row);
void write_json(json::Writer& out, const NozzlePoint& point);
void write_json(json::Writer& out, const TransportSet& transport);
void write_json(json::Writer& out, const SolveResult& result);
using json::to_json;

}  // namespace tavix_core::performance
