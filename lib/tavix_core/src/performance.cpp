#include "tavix_core/performance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "nan_ignoring.hpp"
#include "tavix_core/constants.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_core/text.hpp"

namespace tavix_core::performance {

using equilibrium::Bound;
using equilibrium::Constraint;
using equilibrium::Equilibrium;
using equilibrium::Flow;
using equilibrium::SolveError;
using equilibrium::Solver;

namespace {

constexpr double R = equilibrium::R;
using constants::G0_FT_S2;
using constants::GAS_LITRE_ATM;
using constants::ISP_PER_ROOT_CAL_G;
// Thrust coefficient from Isp (s), chamber pressure (atm) and throat area per mass flow (m2 per g/s).
constexpr double CF_FACTOR = constants::THRUST_PER_ISP_PRESSURE_AREA;
constexpr double J_PER_CAL_TWICE = constants::TWICE_J_PER_KG_PER_CAL_G;  // u = sqrt(8368 dH / m), m/s
constexpr double REFERENCE_DENSITY_LB_IN3 = 0.03613;
using constants::G_CC_PER_LB_IN3;
constexpr double SMALLEST_DENSITY_G_CC = G_CC_PER_LB_IN3 / 1e5;  // 1e-5 lb/in3, for an ingredient without a density
constexpr std::size_t MAX_INSERTED_STATIONS = 8;
constexpr int STATION_TRIALS = 10;     // halvings of the stretch that places an inserted station
constexpr double ON_THE_EDGE_K = 1.0;  // a station this near a melting point sits on it
constexpr std::size_t NOZZLE_ROWS = 100;
// The mass a solve works with inside, g: every threshold of the solver is then the same for a recipe
// of a gram or a tonne.
constexpr double NORMAL_MASS_G = 100.0;
// Shifting flow may beat the ideal nozzle at the expansion's own exponent by a few percent (the
// composition keeps giving up heat as it expands); more than this is a warning.
constexpr double THRUST_ALLOWANCE = 1.05;

double weight_of(std::size_t row, bool use_legacy_weights) {
    const elements::Element& element = elements::row(row);
    return use_legacy_weights ? element.legacy_weight : element.weight;
}

double volume_litres(double gas_moles, double t, double p) {
    return t * (gas_moles * GAS_LITRE_ATM) / p;
}

// Isp x (rho / reference)^k
double density_impulse(double isp, double rho_lb_in3, double k) {
    return isp * std::pow(rho_lb_in3 / REFERENCE_DENSITY_LB_IN3, k);
}

bool trace_on() {
    return std::getenv("TAVIX_TRACE") != nullptr;
}

void write_trace(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

std::string indexes(const std::vector<std::size_t>& list) {
    return text::index_list(list);
}

// ---- Throat search --------------------------------------------------------------------------------

// One isentropic state of a throat search.
struct ThroatProbe {
    double log_p = 0.0;               // ln atm
    double t = 0.0;                   // K
    double h = 0.0;                   // cal
    double v = 0.0;                   // litres
    double flux = 0.0;                // sqrt(h0 - h) / V
    double log_mach2 = 0.0;           // ln of the Mach number squared
    std::vector<std::size_t> phases;  // the condensed species present
};

// The throat of an ideal gas of exponent 1.2 lies at this share of the chamber pressure: (2/2.2)^6.
constexpr double IDEAL_THROAT_RATIO = 0.5644739;
constexpr std::size_t THROAT_PROBES = 16;
constexpr std::size_t THROAT_SCAN_PROBES = 6;
constexpr std::size_t THROAT_REFINE_PROBES = 10;
constexpr double GOLDEN = 0.618033988749895;
// Mach 1 within 1e-5; or a step in ln P below 1e-6.
constexpr double THROAT_MACH_TOLERANCE = 2e-5;
constexpr double THROAT_LOG_P_TOLERANCE = 1e-6;
// A nozzle row's area ratio is met within this in ln A (or its ln P bracket closes to it).
constexpr double NOZZLE_LOG_AREA_TOLERANCE = 1e-12;
constexpr int NOZZLE_STEPS = 60;
// How many times a row's bracket may reach a third lower before the halving takes what it has.
constexpr int NOZZLE_WIDENINGS = 8;

// ---- Station pressure search ---------------------------------------------------------------------

struct StationPoint {
    double p;  // atm
    double h;  // cal
};

// The pressure between p_right and p_left at which the equilibrium at tm has entropy s0. The search
// starts where the isentrope through the two ends, ln T linear in ln P, reaches tm. A search that
// does not meet its target within the bracket is used as it ends.
Result<StationPoint, SolveError> station_pressure(Solver& solver, double tm, double s0, double t_right, double p_right,
                                                  double t_left, double p_left) {
    Constraint constraint = Constraint::temperature_entropy(tm, s0, p_right, p_left);
    const double along = std::log(tm / t_left) / std::log(t_right / t_left);
    const double start = p_left * std::pow(p_right / p_left, along);
    if (start > p_right && start < p_left) constraint.p_atm = start;
    const Result<Equilibrium, SolveError> found = solver.equilibrate(constraint);
    if (!found) return found.error();
    return StationPoint{found->p_atm, found->enthalpy};
}

// ---- Station insertion ---------------------------------------------------------------------------

struct End {
    double t;
    double p;
    double h;
};

void copy_slot(Design& design, std::size_t from, std::size_t to) {
    design.t_k[to] = design.t_k[from];
    design.p_atm[to] = design.p_atm[from];
    design.h_cal[to] = design.h_cal[from];
    design.v_l[to] = design.v_l[from];
}

void place(Design& design, std::size_t slot, const End& end) {
    design.t_k[slot] = end.t;
    design.p_atm[slot] = end.p;
    design.h_cal[slot] = end.h;
}

// Where the one phase of a substance gives way to another between two stations, at a temperature
// where the data of the hot phase begin and those of the cold phase of the same formula end (above
// room temperature, so that neither phase is continued beyond its data): above it the cold phase
// cannot be present, below it the hot one cannot. Either `hot` and `cold` differ only in those two
// phases, with the edge strictly between `t_cold` and `t_hot`; or `cold` holds both, the cold one
// appearing beside the hot one at its edge, which lies within ON_THE_EDGE_K of `t_cold` or above
// (the exit sits on the melting point), and what a trial below the edge holds is not foretold.
struct MeltingEdge {
    double t = std::numeric_limits<double>::quiet_NaN();
    bool below_foretold = false;
};

MeltingEdge melting_edge(const Solver& solver, std::span<const std::size_t> hot, std::span<const std::size_t> cold,
                         double t_cold, double t_hot) {
    const auto only = [](std::span<const std::size_t> in, std::span<const std::size_t> without,
                         std::vector<std::size_t>& out) {
        for (const std::size_t j : in) {
            if (!std::binary_search(without.begin(), without.end(), j)) out.push_back(j);
        }
    };
    std::vector<std::size_t> hot_only;
    std::vector<std::size_t> cold_only;
    only(hot, cold, hot_only);
    only(cold, hot, cold_only);
    if (cold_only.size() != 1 || hot_only.size() > 1) return {};
    const species::Species& solid = *solver.species()[cold_only[0]];
    const double edge = solid.mixture_state.intervals.back().t_high;
    const bool swap = hot_only.size() == 1;
    if (!(edge > solver.options().room_temperature_k && edge < t_hot &&
          (swap ? edge > t_cold : edge > t_cold - ON_THE_EDGE_K))) {
        return {};
    }
    for (const std::size_t j : swap ? std::span<const std::size_t>(hot_only) : hot) {
        const species::Species& liquid = *solver.species()[j];
        if (liquid.formula == solid.formula && liquid.mixture_state.intervals.front().t_low == edge) {
            return {edge, swap};
        }
    }
    return {};
}

// The station's place by halving (T between its neighbours, each trial a balance at that T on the
// isentrope) when the side of each trial is known beforehand: a trial above a melting edge holds the
// hot phases, and one below it, where that is foretold, phases other than the hot ones. The
// temperature the station takes, the last trial below the edge before it, and whether the halving
// ends the insertion there (the exit too near); NaN where the halving would end otherwise, or the
// last trial balanced is not the station.
struct HalvingEnd {
    double t = std::numeric_limits<double>::quiet_NaN();
    double t_cold = std::numeric_limits<double>::quiet_NaN();  // the last trial below the edge, if any
    bool stop = false;
};

// What a halving trial at `tm` comes to before any balance: the station takes the bracket's right end
// (the chamber too near), or its left end and the insertion ends there (the exit too near), or a
// balance at `tm` decides.
enum class TrialAt { Right, LeftAndStop, Balance };

TrialAt trial_at(double tm, double t_chamber, double t_exit) {
    if (tm + 1.0 >= t_chamber) return TrialAt::Right;
    if (t_exit >= tm - 1.0) return TrialAt::LeftAndStop;
    return TrialAt::Balance;
}

HalvingEnd halving_end(double t_left, double t_right, double t_chamber, double t_exit, const MeltingEdge& edge) {
    HalvingEnd end;
    if (std::isnan(edge.t)) return end;
    bool last_hot = false;
    for (int evaluation = 0; evaluation < STATION_TRIALS; ++evaluation) {
        const double tm = (t_left + t_right) / 2.0;
        const TrialAt at = trial_at(tm, t_chamber, t_exit);
        if (at == TrialAt::Right || tm == edge.t) return {};
        if (at == TrialAt::LeftAndStop) {
            if (!last_hot) return {};
            end.t = t_left;
            end.stop = true;
            return end;
        }
        if (evaluation + 1 == STATION_TRIALS) {
            end.t = tm;
            return end;
        }
        last_hot = tm > edge.t;
        if (last_hot) {
            t_left = tm;
        } else {
            if (!edge.below_foretold) return {};
            t_right = tm;
            end.t_cold = tm;
        }
    }
    return {};
}

// One balance of a station's halving, in the trace.
void trace_balance(std::size_t k, double t, const StationPoint& found, const std::vector<std::size_t>& phases,
                   const End& left, const End& right) {
    if (!trace_on()) return;
    write_trace("tsbal k=" + std::to_string(k) + " T=" + text::fixed(t, 3) + " -> P=" + text::fixed(found.p, 4) +
                " H=" + text::fixed(found.h, 1) + " ph=" + indexes(phases) + " (pup=" + text::fixed(left.p, 3) +
                " plo=" + text::fixed(right.p, 3) + ")");
}

// Inserts stations between the chamber and the exit where the condensed phases change. `last` is
// the exit's index and grows with every insertion.
Result<void, SolveError> insert_stations(Design& design, Solver& solver, double s0, std::size_t& last) {
    const double t_chamber = design.t_k[1];
    std::vector<std::size_t> now;
    now.reserve(solver.species_count());
    for (std::size_t inserted = 0; inserted < MAX_INSERTED_STATIONS; ++inserted) {
        const std::size_t k = last;
        if (inserted > 0) {
            const bool phases_differ = design.phases[k - 1] != design.phases[k];
            const bool apart = !(std::abs(design.t_k[k - 1] - design.t_k[k]) < 2.0);
            if (!(phases_differ && apart)) break;
        }
        if (k + 1 >= Design::SLOTS) break;

        copy_slot(design, k, k + 1);
        design.phases[k + 1].swap(design.phases[k]);
        design.phases[k] = design.phases[k - 1];
        last = k + 1;

        End left{design.t_k[k - 1], design.p_atm[k - 1], design.h_cal[k - 1]};
        End right{design.t_k[last], design.p_atm[last], design.h_cal[last]};

        // A melting edge between the neighbours fixes every trial's side, so only the trials whose
        // phases the station keeps are balanced: the last one, and where that lies above the edge,
        // the last below it (the halving keeps the phases of the last trial that differed from the
        // station before). Should their phases not be on the side foretold, the halving runs in full.
        const MeltingEdge edge = melting_edge(solver, design.phases[k - 1], design.phases[last], right.t, left.t);
        const HalvingEnd end = halving_end(left.t, right.t, t_chamber, design.t_k[last], edge);
        const auto trial = [&](double t) { return station_pressure(solver, t, s0, right.t, right.p, left.t, left.p); };
        if (!std::isnan(end.t)) {
            const bool hot = end.t > edge.t;
            bool foretold = true;
            if (hot && !std::isnan(end.t_cold)) {
                if (auto found = trial(end.t_cold); !found) return found.error();
                solver.condensed_phase_set(now);
                foretold = now != design.phases[k - 1];
                design.phases[k] = now;
            }
            const Result<StationPoint, SolveError> found = trial(end.t);
            if (!found) return found.error();
            solver.condensed_phase_set(now);
            if (foretold && (now == design.phases[k - 1]) == hot) {
                design.t_k[k] = end.t;
                design.p_atm[k] = found->p;
                design.h_cal[k] = found->h;
                if (!hot) design.phases[k] = now;
                design.v_l[k] = volume_litres(solver.gas_moles(), end.t, found->p);
                trace_balance(k, end.t, *found, now, left, right);
                if (end.stop) break;
                continue;
            }
            design.phases[k] = design.phases[k - 1];
        }

        bool stop = false;
        for (int evaluation = 0; evaluation < STATION_TRIALS; ++evaluation) {
            const double tm = (left.t + right.t) / 2.0;
            design.t_k[k] = tm;
            const TrialAt at = trial_at(tm, t_chamber, design.t_k[last]);
            if (at == TrialAt::Right) {
                place(design, k, right);
                break;
            }
            if (at == TrialAt::LeftAndStop) {
                place(design, k, left);
                stop = true;
                break;
            }
            const Result<StationPoint, SolveError> found = trial(tm);
            if (!found) return found.error();
            design.p_atm[k] = found->p;
            design.h_cal[k] = found->h;
            solver.condensed_phase_set(now);
            trace_balance(k, tm, *found, now, left, right);
            const End middle{tm, found->p, found->h};
            if (now != design.phases[k - 1]) {
                design.phases[k] = now;
                right = middle;
            } else if (now == design.phases[last]) {
                break;
            } else {
                left = middle;
            }
        }
        design.v_l[k] = volume_litres(solver.gas_moles(), design.t_k[k], design.p_atm[k]);
        if (stop) break;
    }
    return {};
}

// ---- Segments between stations -------------------------------------------------------------------

// Stations a and a + 1 read as one stretch of the expansion: T = T_b (P_b / P)^tau, P V^gamma
// constant, and enthalpy linear in ln P (log model, nearly isothermal stretches) or in P V.
struct Segment {
    std::size_t a = 0;
    std::size_t b = 0;
    double gamma = 0.0;
    double tau = 0.0;
    bool log_model = false;
    double slope = 0.0;
    double throat_p = 0.0;
    double throat_v = 0.0;
    double throat_h = 0.0;
};

Segment segment_at(const Design& design, std::size_t a) {
    Segment s;
    s.a = a;
    s.b = a + 1;
    const std::size_t b = s.b;
    const double pa = design.p_atm[a], pb = design.p_atm[b];
    const double va = design.v_l[a], vb = design.v_l[b];
    const double ta = design.t_k[a], tb = design.t_k[b];
    const double ha = design.h_cal[a], hb = design.h_cal[b];
    const double h1 = design.h_cal[1];
    const double l = std::log(pb / pa);
    s.gamma = l / std::log(va / vb);
    s.tau = std::log(tb / ta) / std::log(pa / pb);
    s.log_model = std::abs(ta - tb) <= 3.0;
    double dh = 0.0;
    if (s.log_model) {
        s.slope = (hb - ha) / l;
        s.throat_p = pa * std::exp((h1 - ha) / s.slope - s.gamma / 2.0);
        dh = s.slope * std::log(s.throat_p / pa);
        s.throat_v = va * std::pow(pa / s.throat_p, 1.0 / s.gamma);
    } else {
        s.slope = (hb - ha) / (pb * vb - pa * va);
        const double exponent = s.gamma / (s.gamma - 1.0);
        const double stagnation = pa * std::pow(1.0 + (h1 - ha) / (s.slope * pa * va), exponent);
        s.throat_p = stagnation * std::pow(2.0 / (s.gamma + 1.0), exponent);
        s.throat_v = va * std::pow(pa / s.throat_p, 1.0 / s.gamma);
        dh = s.slope * (s.throat_p * s.throat_v - pa * va);
    }
    s.throat_h = ha + dh;
    return s;
}

// Volume and enthalpy along the segment at pressure p, from its upper station.
std::pair<double, double> along(const Design& design, const Segment& s, double p) {
    const double pb = design.p_atm[s.b];
    const double vb = design.v_l[s.b];
    const double hb = design.h_cal[s.b];
    const double v = vb * std::pow(pb / p, 1.0 / s.gamma);
    const double h = s.log_model ? hb + s.slope * std::log(p / pb) : hb + s.slope * (p * v - pb * vb);
    return {v, h};
}

// ---- Nozzle table --------------------------------------------------------------------------------

void build_nozzle(const Design& design, std::size_t last, Segment segment, double a_throat, double p_throat,
                  double gamma_throat, double p_chamber, double mass, std::vector<NozzlePoint>& table) {
    table.clear();
    table.reserve(NOZZLE_ROWS);
    const double h1 = design.h_cal[1];
    const double area_to_si = 0.001 / std::sqrt(J_PER_CAL_TWICE * mass);
    double p_previous = p_throat;
    // The last pressure whose area was worked out, and on which segment: a row's bracket starts at the
    // pressure the row before it ended on, which is not worked out again.
    struct Worked {
        std::size_t segment = 0;
        double p = std::numeric_limits<double>::quiet_NaN();
        double h = 0.0;
        double log_area = 0.0;
    } worked;
    for (std::size_t ratio = 1; ratio <= NOZZLE_ROWS; ++ratio) {
        const double target = a_throat * static_cast<double>(ratio);
        while (segment.b != last && !(design.v_l[segment.b] / std::sqrt(h1 - design.h_cal[segment.b]) > target)) {
            segment = segment_at(design, segment.a + 1);
        }

        double lo = p_previous / 3.0;
        double hi = p_previous;
        double p_exit = 0.0;
        double h_exit = design.h_cal[segment.b];
        // ln A is nearly linear in ln P along a segment: false position on ln P (the Illinois form)
        // meets the ratio in a few steps where the bracket holds it; halving serves otherwise.
        const double log_target = std::log(target);
        const auto excess = [&](double p, double& h) {
            if (!(p == worked.p && segment.a == worked.segment)) {
                const auto [v, h_at] = along(design, segment, p);
                worked = {segment.a, p, h_at, std::log(v / std::sqrt(h1 - h_at))};
            }
            h = worked.h;
            return worked.log_area - log_target;
        };
        double h_lo = 0.0;
        double h_hi = 0.0;
        double f_hi = excess(hi, h_hi);  // first, while the pressure worked out last is this one
        double f_lo = excess(lo, h_lo);
        // Near the throat of a flow whose exponent is close to 1 the pressure falls by more than two
        // thirds from one whole ratio to the next: the bracket reaches lower until it holds the ratio.
        for (int widening = 0; widening < NOZZLE_WIDENINGS && f_lo < 0.0; ++widening) {
            hi = lo;
            f_hi = f_lo;
            lo /= 3.0;
            f_lo = excess(lo, h_lo);
        }
        if (f_lo > 0.0 && f_hi < 0.0) {
            double x_lo = std::log(lo);
            double x_hi = std::log(hi);
            int kept = 0;  // the end kept by the last step: -1 low, +1 high
            for (int step = 0; step < NOZZLE_STEPS; ++step) {
                double x = (x_lo * f_hi - x_hi * f_lo) / (f_hi - f_lo);
                if (!(x > x_lo && x < x_hi)) x = (x_lo + x_hi) / 2.0;
                p_exit = std::exp(x);
                const double f = excess(p_exit, h_exit);
                if (f > 0.0) {
                    x_lo = x;
                    f_lo = f;
                    if (kept == 1) f_hi /= 2.0;
                    kept = 1;
                } else if (f < 0.0) {
                    x_hi = x;
                    f_hi = f;
                    if (kept == -1) f_lo /= 2.0;
                    kept = -1;
                }
                if (!(std::abs(f) > NOZZLE_LOG_AREA_TOLERANCE) || !(x_hi - x_lo > NOZZLE_LOG_AREA_TOLERANCE)) break;
            }
        } else {
            for (int midpoint = 0; midpoint < 28; ++midpoint) {
                const double p = (lo + hi) / 2.0;
                p_exit = p;
                if (!(lo < p && p < hi)) break;  // h_exit stays that of the midpoint before
                const auto [v, h] = along(design, segment, p);
                h_exit = h;
                const double area = v / std::sqrt(h1 - h);
                if (area > target) {
                    lo = p;
                } else if (area < target) {
                    hi = p;
                } else {
                    break;
                }
            }
        }

        NozzlePoint point;
        point.expansion_ratio = static_cast<double>(ratio);
        point.exit_p_atm = p_exit;
        point.exit_t_k = design.t_k[segment.b] * std::pow(design.p_atm[segment.b] / p_exit, segment.tau);
        point.isp_optimum_s = ISP_PER_ROOT_CAL_G * std::sqrt((h1 - h_exit) / mass);
        point.isp_vacuum_s = point.isp_optimum_s + target * p_exit * area_to_si / CF_FACTOR;
        point.isp_sea_level_s =
            point.isp_optimum_s + (p_exit - 1.0) / p_exit * (point.isp_vacuum_s - point.isp_optimum_s);
        point.separates_at_sea_level = separation_pressure_atm(gamma_throat, p_chamber, p_exit) > p_exit;
        table.push_back(point);
        p_previous = p_exit;
    }
}

// ---- Scaling back to the recipe's mass -----------------------------------------------------------

// A state of the normal mass as the recipe's `factor` times larger mass has it.
void scale_state(StateResult& state, double factor) {
    state.enthalpy_kcal *= factor;
    state.entropy *= factor;
    state.gas_moles *= factor;
    state.condensed_moles *= factor;
    state.rt_over_v /= factor;
    for (SpeciesAmount& amount : state.composition) amount.moles *= factor;
}

// The gas's share of the products by mass.
double gas_share(const Solver& solver, bool use_legacy_weights) {
    double gas = 0.0;
    for (std::size_t j = 0; j < solver.gas_count(); ++j) {
        gas += solver.moles()[j] * species::molecular_weight(*solver.species()[j], use_legacy_weights);
    }
    return gas / solver.total_mass();
}

// The lowest temperature of the data of the substance of condensed species j: where another condensed
// phase of the same formula has data further down, the substance is described there.
double substance_floor(const Solver& solver, std::size_t j) {
    const species::Species& own = *solver.species()[j];
    double floor = own.mixture_state.intervals.front().t_low;
    for (std::size_t k = solver.gas_count(); k < solver.species_count(); ++k) {
        const species::Species& other = *solver.species()[k];
        if (other.formula == own.formula) floor = std::min(floor, other.mixture_state.intervals.front().t_low);
    }
    return floor;
}

// A station at t whose condensed species `present` include some whose substance has no data within
// the allowance of t: a warning naming them, with the highest of their floors.
std::optional<Warning> below_data_warning(const Solver& solver, std::span<const std::size_t> present, double t,
                                          Station station) {
    Warning warning{WarningCode::BelowDataRange, t, 0.0, station, {}};
    for (const std::size_t j : present) {
        const double floor = substance_floor(solver, j);
        if (!(t < floor - BELOW_DATA_ALLOWANCE_K)) continue;
        if (!warning.species.empty()) warning.species += ", ";
        warning.species += solver.species()[j]->name;
        warning.limit = std::max(warning.limit, floor);
    }
    if (warning.species.empty()) return std::nullopt;
    return warning;
}

SolveError refusal(SolveError::Kind kind, double t_k, double value) {
    SolveError error;
    error.kind = kind;
    error.t_k = t_k;
    error.value = value;
    return error;
}

}  // namespace

// ---- Stations and the performance row ------------------------------------------------------------

void Design::store(const Solver& solver, std::size_t slot, double t, double p, double h) {
    if (slot >= SLOTS) throw ProgramFault("station slot " + std::to_string(slot) + " is outside the design");
    t_k[slot] = t;
    p_atm[slot] = p;
    h_cal[slot] = h;
    v_l[slot] = volume_litres(solver.gas_moles(), t, p);
    solver.condensed_phase_set(phases[slot]);
}

Result<PerfRow, SolveError> Design::perform(Solver& solver, Flow flow, const std::optional<ThroatPoint>& throat,
                                            std::vector<NozzlePoint>* nozzle_out, double s0, double p_chamber,
                                            double rho_lb_in3, double k) {
    const double mass = solver.total_mass();
    const double h_exit = h_cal[2];
    const double v_exit = v_l[2];
    const double t_exit = t_k[2];
    std::size_t last = 2;
    if (flow == Flow::Shifting) {
        if (auto done = insert_stations(*this, solver, s0, last); !done) return done.error();
    }
    if (trace_on()) {
        for (std::size_t i = 1; i <= last; ++i) {
            write_trace("pt " + std::to_string(i) + ": T=" + text::fixed(t_k[i], 2) + " P=" + text::fixed(p_atm[i], 4) +
                        " H=" + text::fixed(h_cal[i], 1) + " V=" + text::fixed(v_l[i], 4) +
                        " ph=" + indexes(phases[i]));
        }
    }

    // The throat: the first segment whose own throat lies above its lower-pressure end.
    const double h1 = h_cal[1];
    Segment segment = segment_at(*this, 1);
    while (!(segment.throat_p > p_atm[segment.b]) && segment.b != last) segment = segment_at(*this, segment.a + 1);
    double p_throat = segment.throat_p;
    double a_throat = segment.throat_v / std::sqrt(max_ignoring_nan(h1 - segment.throat_h, 1e-10));
    if (p_throat >= p_atm[segment.a]) {
        p_throat = p_atm[segment.a];
        a_throat = v_l[segment.a] / std::sqrt(max_ignoring_nan(h1 - h_cal[segment.a], 1e-10));
    }
    double t_throat = t_k[segment.b] * std::pow(p_atm[segment.b] / p_throat, segment.tau);
    if (throat) {
        p_throat = throat->p_atm;
        t_throat = throat->t_k;
        a_throat = throat->area_per_flow;
    }

    PerfRow row;
    const double drop = h1 - h_exit;
    row.isp_s = ISP_PER_ROOT_CAL_G * std::sqrt(drop / mass);
    row.isentropic_exponent = segment.gamma;
    row.throat_t_k = t_throat;
    row.throat_p_atm = p_throat;
    const double area_si = a_throat * 0.001 / std::sqrt(J_PER_CAL_TWICE * mass);  // m2 per g/s
    row.thrust_coefficient = CF_FACTOR * row.isp_s / (p_chamber * area_si);
    row.cstar_ft_s = G0_FT_S2 * row.isp_s / row.thrust_coefficient;
    row.opt_expansion = (v_exit / std::sqrt(drop)) / a_throat;
    row.density_isp = density_impulse(row.isp_s, rho_lb_in3, k);
    row.a_star_m = area_si * constants::IN2_PER_M2 / constants::LB_PER_G;
    row.exit_t_k = t_exit;

    if (flow == Flow::Shifting) {
        std::vector<NozzlePoint> discarded;
        std::vector<NozzlePoint>& table = nozzle_out ? *nozzle_out : discarded;
        build_nozzle(*this, last, segment, a_throat, p_throat, row.isentropic_exponent, p_chamber, mass, table);
        row.isp_star_s = table.front().isp_vacuum_s;
    }
    return row;
}

double separation_pressure_atm(double isentropic_exponent, double chamber_atm, double exit_atm) {
    const double gamma = max_ignoring_nan(isentropic_exponent, 1.0001);
    const double mach = std::sqrt(
        max_ignoring_nan(0.0, 2.0 / (gamma - 1.0) * (std::pow(chamber_atm / exit_atm, (gamma - 1.0) / gamma) - 1.0)));
    if (!(mach > 1.0)) return 1.0;
    return min_ignoring_nan(1.0, std::pow(1.88 * mach - 1.0, -0.64));
}

std::optional<Warning> separation_warning(double isentropic_exponent, double chamber_atm, double exit_atm) {
    const double separation = separation_pressure_atm(isentropic_exponent, chamber_atm, exit_atm);
    if (!(exit_atm < separation)) return std::nullopt;
    return Warning{WarningCode::SeaLevelSeparation, exit_atm, separation};
}

double ideal_thrust_coefficient(double isentropic_exponent, double chamber_atm, double exit_atm) {
    const double ln_ratio = std::log(chamber_atm / exit_atm);
    const double g = isentropic_exponent;
    // Near 1 the closed form loses its digits; its limit there is sqrt(2 ln(Pc/Pe) / e).
    if (!(g > 1.0 + 1e-6)) return std::sqrt(2.0 * ln_ratio / std::exp(1.0));
    const double expansion = 1.0 - std::exp(-(g - 1.0) / g * ln_ratio);
    return std::sqrt(2.0 * g * g / (g - 1.0) * std::pow(2.0 / (g + 1.0), (g + 1.0) / (g - 1.0)) * expansion);
}

namespace {

// The isentropic states a throat search visits, each a balance at one pressure.
class ThroatSearch {
public:
    ThroatSearch(Solver& solver, Flow flow, double s0, double t_chamber, double h0)
        : solver_(solver), flow_(flow), s0_(s0), t_chamber_(t_chamber), h0_(h0) {
        probes_.reserve(THROAT_PROBES + THROAT_SCAN_PROBES + THROAT_REFINE_PROBES);
    }

    Result<void, SolveError> probe(double log_p, double t_start) {
        const double p = std::exp(log_p);
        const double mass = solver_.total_mass();
        const Result<Equilibrium, SolveError> balance = solver_.equilibrate(
            Constraint::entropy_pressure(s0_, p, t_start, solver_.options().lowest_t_k, t_chamber_, flow_));
        if (!balance) return balance.error();
        ThroatProbe out;
        out.log_p = log_p;
        out.t = balance->t_k;
        out.h = balance->enthalpy;
        out.v = volume_litres(solver_.gas_moles(), out.t, p);
        const double drop = h0_ - out.h;
        out.flux = drop > 0.0 && out.v > 0.0 ? std::sqrt(drop) / out.v : 0.0;
        // Flow speed squared from the enthalpy drop, sound speed squared from the exponent, (m/s)^2.
        const double speed2 = J_PER_CAL_TWICE * drop / mass;
        const double sound2 = solver_.isentropic_exponent(flow_, out.t) * p * constants::PA_PER_ATM * out.v / mass;
        out.log_mach2 = std::log(speed2 / sound2);
        solver_.condensed_phase_set(out.phases);
        probes_.push_back(std::move(out));
        return {};
    }

    // Where ln T, linear in ln P through the two probes nearest in pressure, puts the balance at log_p.
    double start_at(double log_p) const {
        double t = probes_.back().t;
        if (probes_.size() >= 2) {
            const ThroatProbe* a = &probes_[0];
            const ThroatProbe* b = &probes_[1];
            if (std::abs(b->log_p - log_p) < std::abs(a->log_p - log_p)) std::swap(a, b);
            for (std::size_t i = 2; i < probes_.size(); ++i) {
                const ThroatProbe* c = &probes_[i];
                if (std::abs(c->log_p - log_p) < std::abs(a->log_p - log_p)) {
                    b = a;
                    a = c;
                } else if (std::abs(c->log_p - log_p) < std::abs(b->log_p - log_p)) {
                    b = c;
                }
            }
            if (a->log_p != b->log_p) {
                t = std::exp(std::log(a->t) +
                             (log_p - a->log_p) * (std::log(b->t) - std::log(a->t)) / (b->log_p - a->log_p));
            }
        }
        return max_ignoring_nan(100.0, min_ignoring_nan(t, t_chamber_ - 1.0));
    }

    const std::vector<ThroatProbe>& probes() const { return probes_; }

    const ThroatProbe& greatest_flux() const {
        const ThroatProbe* best = &probes_.front();
        for (const ThroatProbe& candidate : probes_) {
            if (candidate.flux > best->flux) best = &candidate;
        }
        return *best;
    }

private:
    Solver& solver_;
    Flow flow_;
    double s0_;
    double t_chamber_;
    double h0_;
    std::vector<ThroatProbe> probes_;
};

// Newton steps on ln M^2 in ln P from where an ideal gas of exponent 1.2 has its throat, which become
// secant steps through the last two probes, inside the bracket the probes have found (M above 1
// below the throat's pressure, below 1 above it), bisecting where a step would leave it. The probe
// that meets Mach 1, or the last.
Result<void, SolveError> mach_one(ThroatSearch& search, double p_chamber, double t_chamber) {
    double low = std::log(0.05 * p_chamber);   // ln P where the flow is supersonic
    double high = std::log(0.99 * p_chamber);  // ln P where it is subsonic
    double log_p = std::log(p_chamber * IDEAL_THROAT_RATIO);
    double t_start = max_ignoring_nan(100.0, min_ignoring_nan(0.9 * t_chamber, t_chamber - 1.0));
    for (std::size_t i = 0; i < THROAT_PROBES; ++i) {
        if (auto done = search.probe(log_p, t_start); !done) return done.error();
        const auto& probes = search.probes();
        const ThroatProbe& now = probes.back();
        if (!std::isfinite(now.log_mach2) || std::abs(now.log_mach2) < THROAT_MACH_TOLERANCE) break;
        if (now.log_mach2 > 0.0) {
            low = now.log_p;
        } else {
            high = now.log_p;
        }
        double next = std::numeric_limits<double>::quiet_NaN();
        if (probes.size() >= 2) {
            const ThroatProbe& before = probes[probes.size() - 2];
            const double slope = (now.log_mach2 - before.log_mach2) / (now.log_p - before.log_p);
            if (slope < 0.0) next = now.log_p - now.log_mach2 / slope;
        }
        if (!std::isfinite(next)) {
            // d ln M^2 / d ln P of an ideal gas near its throat: -(2 / (g M^2) + (g - 1) / g), g ~ 1.2.
            const double mach2 = std::exp(now.log_mach2);
            next = now.log_p + now.log_mach2 / (2.0 / (1.2 * mach2) + 0.2 / 1.2);
        }
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        if (std::abs(next - now.log_p) < THROAT_LOG_P_TOLERANCE) break;
        t_start = search.start_at(next);
        log_p = next;
    }
    return {};
}

// Where a condensed phase appears or melts between the chamber and the throat, the speed of sound
// jumps there and the mass flux can peak at that point rather than at Mach 1: the flux is scanned
// from the throat found to 0.9 of the chamber pressure, and the greatest refined by golden section.
Result<void, SolveError> greatest_flux(ThroatSearch& search, double p_chamber) {
    const double from = search.probes().back().log_p;
    const double to = std::log(0.9 * p_chamber);
    if (!(to > from)) return {};
    const double step = (to - from) / static_cast<double>(THROAT_SCAN_PROBES);
    for (std::size_t k = 1; k <= THROAT_SCAN_PROBES; ++k) {
        const double log_p = from + step * static_cast<double>(k);
        if (auto done = search.probe(log_p, search.start_at(log_p)); !done) return done.error();
    }
    const double centre = search.greatest_flux().log_p;
    double a = centre - step;
    double b = centre + step;
    double c = b - GOLDEN * (b - a);
    double d = a + GOLDEN * (b - a);
    if (auto done = search.probe(c, search.start_at(c)); !done) return done.error();
    double flux_c = search.probes().back().flux;
    if (auto done = search.probe(d, search.start_at(d)); !done) return done.error();
    double flux_d = search.probes().back().flux;
    for (std::size_t k = 2; k < THROAT_REFINE_PROBES; ++k) {
        if (flux_c >= flux_d) {
            b = d;
            d = c;
            flux_d = flux_c;
            c = b - GOLDEN * (b - a);
            if (auto done = search.probe(c, search.start_at(c)); !done) return done.error();
            flux_c = search.probes().back().flux;
        } else {
            a = c;
            c = d;
            flux_c = flux_d;
            d = a + GOLDEN * (b - a);
            if (auto done = search.probe(d, search.start_at(d)); !done) return done.error();
            flux_d = search.probes().back().flux;
        }
    }
    return {};
}

}  // namespace

Result<std::optional<ThroatPoint>, SolveError> direct_throat(Solver& solver, Flow flow, double s0, double t_chamber,
                                                             double p_chamber, double h0,
                                                             std::span<const std::size_t> chamber_phases) {
    ThroatSearch search(solver, flow, s0, t_chamber, h0);
    if (auto done = mach_one(search, p_chamber, t_chamber); !done) return done.error();
    const ThroatProbe& found = search.probes().back();
    const bool met = std::abs(found.log_mach2) < THROAT_MACH_TOLERANCE;
    const bool phases_change = flow == Flow::Shifting && !std::equal(found.phases.begin(), found.phases.end(),
                                                                     chamber_phases.begin(), chamber_phases.end());
    if (!met || phases_change) {
        if (auto done = greatest_flux(search, p_chamber); !done) return done.error();
    }
    const ThroatProbe& best = met && !phases_change ? search.probes().back() : search.greatest_flux();
    const double drop = h0 - best.h;
    if (!(drop > 0.0 && best.v > 0.0)) return std::optional<ThroatPoint>{};
    const double area = best.v / std::sqrt(drop);
    if (!(std::isfinite(best.flux) && best.flux > 0.0 && std::isfinite(area))) return std::optional<ThroatPoint>{};
    return std::optional<ThroatPoint>{ThroatPoint{std::exp(best.log_p), best.t, area}};
}

// ---- Snapshot ------------------------------------------------------------------------------------

StateResult snapshot(const Solver& solver, double t, double p, double h, double s) {
    const std::span<const double> moles = solver.moles();
    const std::span<const double> cp = solver.cp();
    double gas = 0.0;
    double gas_cp = 0.0;
    double condensed = 0.0;
    double all = 0.0;
    double all_cp = 0.0;
    for (std::size_t j = 0; j < solver.species_count(); ++j) {
        const double n = moles[j];
        if (solver.is_gas(j)) {
            gas += n;
            gas_cp += n * cp[j];
        } else {
            condensed += n;
        }
        all += n;
        all_cp += n * cp[j];
    }

    StateResult state;
    state.t_k = t;
    state.p_atm = p;
    state.enthalpy_kcal = h / 1000.0;
    state.entropy = s;
    state.gamma = solver.cp_total() / (solver.cp_total() - R * solver.gas_moles());
    state.gas_moles = gas;
    state.condensed_moles = condensed;
    state.rt_over_v = solver.pressure_per_gas_mole();
    state.cp_gas_molar = gas_cp / gas;
    state.cp_total_molar = all_cp / (gas + condensed);
    state.mol_weight = solver.total_mass() / all;

    // The species present, most first, put in order before their entries are made: each name is
    // copied once, into its place.
    const double present = 1.001 * solver.tiny();
    std::vector<std::size_t> order;
    order.reserve(solver.species_count());
    for (std::size_t j = 0; j < solver.species_count(); ++j) {
        if (moles[j] > present) order.push_back(j);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return moles[x] > moles[y]; });
    state.composition.reserve(order.size());
    for (const std::size_t j : order)
        state.composition.push_back({solver.species()[j]->name, moles[j], !solver.is_gas(j)});
    return state;
}

// ---- The solve -----------------------------------------------------------------------------------

std::vector<std::pair<std::size_t, double>> gram_atoms(const ingredient::Formulation& formulation,
                                                       bool use_legacy_weights) {
    std::vector<std::pair<std::size_t, double>> atoms;
    for (const auto& [ingredient, grams] : formulation.items) {
        if (ingredient.formula.empty()) continue;
        double formula_weight = 0.0;
        for (const auto& [row, count] : ingredient.formula)
            formula_weight += count * weight_of(row, use_legacy_weights);
        if (!(formula_weight > 0.0)) continue;  // its grams still count in mass, enthalpy and density
        for (const auto& [row, count] : ingredient.formula) {
            const double amount = grams * count / formula_weight;
            const std::size_t element = row;  // a lambda may not name a structured binding before clang 16
            const auto found =
                std::find_if(atoms.begin(), atoms.end(), [&](const auto& e) { return e.first == element; });
            if (found != atoms.end()) {
                found->second += amount;
            } else {
                atoms.emplace_back(element, amount);
            }
        }
    }
    std::sort(atoms.begin(), atoms.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return atoms;
}

Result<Solver, SolveError> prepare_solver(const species::SpeciesSet& species,
                                          const ingredient::Formulation& formulation, const Conditions& conditions,
                                          const equilibrium::SolverOptions& options) {
    double mass = 0.0;
    for (const auto& item : formulation.items) mass += item.second;
    const auto atoms = gram_atoms(formulation, conditions.use_legacy_weights);
    std::vector<std::size_t> rows;
    std::vector<double> totals;
    for (const auto& [row, amount] : atoms) {
        rows.push_back(row);
        totals.push_back(amount);
    }
    species::ElementSet outside_recipe;
    outside_recipe.set();
    for (const std::size_t row : rows) outside_recipe.reset(row);

    std::vector<const species::Species*> admitted;
    std::size_t gas_count = 0;
    const std::span<const species::ElementSet> named = species.element_sets();
    for (std::size_t index = 0; index < named.size(); ++index) {
        // Most of a set's species name an element the recipe lacks: that is looked at first.
        if ((named[index] & outside_recipe).any()) continue;
        const species::Species& candidate = species[index];
        if (candidate.charge != 0 && !conditions.allow_ions) continue;
        if (candidate.formula.empty() && candidate.charge == 0) continue;  // only the electron goes without a formula
        admitted.push_back(&candidate);
        if (!candidate.condensed()) ++gas_count;
    }

    const std::size_t element_columns = rows.size();
    const std::size_t columns = element_columns + (conditions.allow_ions ? 1 : 0);
    equilibrium::Matrix counts(admitted.size(), columns);
    for (std::size_t j = 0; j < admitted.size(); ++j) {
        for (std::size_t d = 0; d < element_columns; ++d) {
            const auto& formula = admitted[j]->formula;
            const auto term = std::find_if(formula.begin(), formula.end(),
                                           [&](const species::FormulaTerm& t) { return t.first == rows[d]; });
            counts(j, d) = term == formula.end() ? 0.0 : term->second;
        }
        if (conditions.allow_ions) counts(j, element_columns) = static_cast<double>(admitted[j]->charge);
    }
    for (std::size_t d = 0; d < element_columns; ++d) {
        bool carried = false;
        for (std::size_t j = 0; j < admitted.size() && !carried; ++j) carried = counts(j, d) != 0.0;
        if (!carried) return SolveError::missing_element(std::string(elements::row(rows[d]).symbol));
    }
    if (conditions.allow_ions) totals.push_back(0.0);

    return Solver(std::move(admitted), gas_count, std::move(rows), std::move(counts), std::move(totals), mass,
                  mass * 1e-8, species.standard_pressure_atm(), options);
}

namespace {

// Reactants' enthalpy, with their heat content from 298 K to the initial temperature, cal.
double reactants_enthalpy(const ingredient::Formulation& recipe, double grams) {
    double h = 0.0;
    for (const auto& [ingredient, weight] : recipe.items) h += weight * ingredient.dhf_cal_g;
    const double t0 = recipe.initial_t_k;
    return h + grams * (recipe.cp_a * (t0 - 298.0) + recipe.cp_b / 2.0 * (t0 * t0 - 88804.0) +
                        recipe.cp_c / 3.0 * (t0 * t0 * t0 - 26463592.0));
}

// One solve from step to step: the recipe at the normal mass and its solver, the chamber's figures
// that every later step starts from, the stations, and the solution as it takes shape. The steps run
// in order: the chamber, the frozen expansion, the shifting throat with the flow frozen from it, the
// shifting expansion, the warnings, and the figures taken back to the recipe's grams.
class Solve {
public:
    Solve(Solver prepared, ingredient::Formulation normal_recipe, const ingredient::Formulation& recipe,
          double recipe_grams, const Conditions& conditions, const transport::TransportDb& transport_table)
        : solver_(std::move(prepared)),
          normal_(std::move(normal_recipe)),
          recipe_(recipe),
          transport_(transport_table),
          pc_(conditions.chamber_atm),
          pe_(conditions.exit_atm),
          k_(conditions.density_exponent),
          legacy_weights_(conditions.use_legacy_weights),
          recipe_mass_(recipe_grams),
          factor_(recipe_grams / NORMAL_MASS_G),
          mass_(solver_.total_mass()),
          options_(solver_.options()) {
        result_.species_considered = solver_.species_count();
        h0_ = reactants_enthalpy(normal_, mass_);
        double volume = 0.0;
        for (const auto& [ingredient, grams] : normal_.items) {
            volume += grams / max_ignoring_nan(ingredient.density_g_cc, SMALLEST_DENSITY_G_CC);
            if (!(ingredient.density_g_cc > 0.0)) density_known_ = false;
        }
        const double density = volume > 0.0 ? mass_ / volume : 0.0;
        rho_lb_ = density / G_CC_PER_LB_IN3;
        result_.density_g_cc = density;
        result_.density_known = density_known_;
    }

    // The starting composition, then the temperature at which the products hold the reactants'
    // enthalpy. A chamber beyond the data or hardly gas is refused.
    Result<void, SolveError> chamber() {
        if (auto done = solver_.initial_estimate(); !done) return done.error();
        const Result<Equilibrium, SolveError> chamber = solver_.equilibrate(
            Constraint::enthalpy_pressure(h0_, pc_, options_.start_t_k, options_.lowest_t_k, options_.highest_t_k));
        if (!chamber) return chamber.error();
        if (chamber->bound == Bound::Low) {
            return refusal(SolveError::Kind::ColderThanData, options_.lowest_t_k, 0.0);
        }
        if (chamber->bound == Bound::High) {
            return refusal(SolveError::Kind::HotterThanData, options_.highest_t_k, 0.0);
        }
        tc_ = chamber->t_k;
        sc_ = chamber->entropy;
        const double share = gas_share(solver_, legacy_weights_);
        if (share < LEAST_GAS_SHARE) return refusal(SolveError::Kind::NoGas, tc_, share);
        if (!chamber->settled) warnings_.push_back({WarningCode::ChamberUnsettled});
        chamber_state_ = snapshot(solver_, tc_, pc_, h0_, sc_);
        chamber_phases_ = solver_.condensed_phase_set();
        check_below_data(chamber_phases_, tc_, Station::Chamber);

        for (auto& phases : design_.phases) phases.reserve(solver_.species_count() - solver_.gas_count());
        design_.store(solver_, 1, tc_, pc_, h0_);
        return {};
    }

    // Frozen flow: the chamber composition throughout.
    Result<void, SolveError> frozen_expansion() {
        const Result<std::optional<ThroatPoint>, SolveError> throat =
            direct_throat(solver_, Flow::Frozen, sc_, tc_, pc_, h0_);
        if (!throat) return throat.error();
        const Result<Equilibrium, SolveError> exit =
            solver_.equilibrate(Constraint::entropy_pressure(sc_, pe_, tc_, options_.lowest_t_k, tc_, Flow::Frozen));
        if (!exit) return exit.error();
        if (!exit->settled) warnings_.push_back({WarningCode::FrozenUnsettled});
        te_ = exit->t_k;
        check_below_data(chamber_phases_, te_, Station::FrozenExit);
        design_.store(solver_, 2, te_, pe_, exit->enthalpy);
        const Result<PerfRow, SolveError> row =
            design_.perform(solver_, Flow::Frozen, *throat, nullptr, sc_, pc_, rho_lb_, k_);
        if (!row) return row.error();
        result_.frozen = *row;
        return {};
    }

    // The shifting throat, its state, and flow frozen from that throat on.
    Result<void, SolveError> shifting_throat() {
        Result<std::optional<ThroatPoint>, SolveError> found =
            direct_throat(solver_, Flow::Shifting, sc_, tc_, pc_, h0_, chamber_phases_);
        if (!found) return found.error();
        throat_ = *found;
        const std::optional<ThroatPoint>& throat = throat_;
        if (!throat) return {};
        const Result<Equilibrium, SolveError> at_throat = solver_.equilibrate(
            Constraint::entropy_pressure(sc_, throat->p_atm, throat->t_k, options_.lowest_t_k, tc_, Flow::Shifting));
        if (at_throat && at_throat->settled) {
            throat_state_ = snapshot(solver_, at_throat->t_k, throat->p_atm, at_throat->enthalpy, sc_);
            check_below_data(solver_.condensed_phase_set(), at_throat->t_k, Station::Throat);
        }

        const Result<Equilibrium, SolveError> beyond = solver_.equilibrate(
            Constraint::entropy_pressure(sc_, pe_, throat->t_k, options_.lowest_t_k, tc_, Flow::Frozen));
        if (!beyond) return beyond.error();
        const double hx = beyond->enthalpy;
        const double tx = beyond->t_k;
        if (beyond->settled && h0_ > hx) {
            ThroatFrozenRow row;
            row.isp_s = ISP_PER_ROOT_CAL_G * std::sqrt((h0_ - hx) / mass_);
            row.exit_t_k = tx;
            row.opt_expansion =
                (volume_litres(solver_.gas_moles(), tx, pe_) / std::sqrt(h0_ - hx)) / throat->area_per_flow;
            result_.frozen_at_throat = row;
        } else {
            warnings_.push_back({WarningCode::ThroatFrozenUnsettled});
        }
        return {};
    }

    // Shifting flow, starting between the frozen exit and the chamber.
    Result<void, SolveError> shifting_expansion() {
        const Result<Equilibrium, SolveError> exit = solver_.equilibrate(
            Constraint::entropy_pressure(sc_, pe_, (te_ + tc_) / 2.0, options_.lowest_t_k, tc_, Flow::Shifting));
        if (!exit) return exit.error();
        if (!exit->settled) warnings_.push_back({WarningCode::ShiftingUnsettled});
        const double ts = exit->t_k;
        exhaust_state_ = snapshot(solver_, ts, pe_, exit->enthalpy, sc_);
        check_below_data(solver_.condensed_phase_set(), ts, Station::Exit);
        solver_.set_tiny(mass_ * 1e-7);
        design_.store(solver_, 2, ts, pe_, exit->enthalpy);
        const Result<PerfRow, SolveError> row =
            design_.perform(solver_, Flow::Shifting, throat_, &result_.nozzle, sc_, pc_, rho_lb_, k_);
        if (!row) return row.error();
        result_.shifting = *row;
        return {};
    }

    // Figures of an expansion no ideal gas makes carry a warning that says so; then the recipe's
    // own warnings, and the stations below the data.
    void warn() {
        const double exponent = result_.shifting.isentropic_exponent;
        if (!(exponent > 1.0) && !std::isnan(exponent)) {
            warnings_.push_back({WarningCode::ExponentAtMostOne, exponent});
        }
        const double thrust_limit = ideal_thrust_coefficient(exponent, pc_, pe_);
        if (result_.shifting.thrust_coefficient > THRUST_ALLOWANCE * thrust_limit) {
            warnings_.push_back({WarningCode::ThrustBeyondIdeal, result_.shifting.thrust_coefficient, thrust_limit});
        }
        if (std::optional<Warning> warning = separation_warning(exponent, pc_, pe_)) warnings_.push_back(*warning);
        if (!density_known_) warnings_.push_back({WarningCode::DensityUnknown});
        const std::optional<std::size_t> bismuth = elements::lookup("BI");
        const std::span<const std::size_t> rows = solver_.element_rows();
        if (bismuth && std::find(rows.begin(), rows.end(), *bismuth) != rows.end()) {
            warnings_.push_back({WarningCode::Bismuth});
        }
        for (Warning& warning : below_data_) warnings_.push_back(std::move(warning));
    }

    // The frozen-from-throat row completed with the shifting c*, the extensive figures taken back to
    // the recipe's own grams, and the figures that follow from the states: appearance, transport,
    // oxygen balance.
    Solution finish() {
        if (result_.frozen_at_throat) {
            ThroatFrozenRow& row = *result_.frozen_at_throat;
            row.thrust_coefficient = G0_FT_S2 * row.isp_s / result_.shifting.cstar_ft_s;
            row.density_isp = density_impulse(row.isp_s, rho_lb_, k_);
        }

        result_.total_mass_g = recipe_mass_;
        result_.system_enthalpy_cal = reactants_enthalpy(recipe_, recipe_mass_);
        for (const auto& [row, amount] : gram_atoms(recipe_, legacy_weights_)) {
            result_.gram_atoms.emplace_back(std::string(elements::row(row).symbol), amount);
        }
        scale_state(chamber_state_, factor_);
        scale_state(exhaust_state_, factor_);
        if (throat_state_) scale_state(*throat_state_, factor_);
        chamber_state_.enthalpy_kcal = result_.system_enthalpy_cal / 1000.0;
        result_.chamber = std::move(chamber_state_);
        result_.exhaust = std::move(exhaust_state_);

        result_.appearance =
            appearance::describe(solver_.species(), result_.chamber, result_.exhaust, legacy_weights_, recipe_mass_);
        const auto transport_at = [&](const StateResult& state) {
            return transport::of_state(solver_.species(), state, transport_, legacy_weights_);
        };
        result_.transport.chamber = transport_at(result_.chamber);
        if (throat_state_) result_.transport.throat = transport_at(*throat_state_);
        result_.transport.exhaust = transport_at(result_.exhaust);
        result_.balance = balance::compute(result_.gram_atoms, recipe_mass_);

        Solution solution;
        solution.result = std::move(result_);
        solution.warnings = std::move(warnings_);
        solution.statistics = solver_.statistics();
        return solution;
    }

private:
    void check_below_data(std::span<const std::size_t> present, double t, Station station) {
        if (auto warning = below_data_warning(solver_, present, t, station)) below_data_.push_back(std::move(*warning));
    }

    Solver solver_;
    const ingredient::Formulation normal_;  // the recipe at the normal mass
    const ingredient::Formulation& recipe_;
    const transport::TransportDb& transport_;
    const double pc_;  // atm
    const double pe_;
    const double k_;  // the density impulse's exponent
    const bool legacy_weights_;
    const double recipe_mass_;  // g
    const double factor_;       // from the normal mass to the recipe's
    const double mass_;         // the normal mass, g
    const equilibrium::SolverOptions& options_;

    double h0_ = 0.0;  // the reactants' enthalpy, cal
    double rho_lb_ = 0.0;
    bool density_known_ = true;
    double tc_ = 0.0;  // the chamber's temperature and entropy
    double sc_ = 0.0;
    double te_ = 0.0;  // the frozen exit's temperature
    std::vector<std::size_t> chamber_phases_;
    std::optional<ThroatPoint> throat_;  // the shifting throat
    StateResult chamber_state_;
    std::optional<StateResult> throat_state_;
    StateResult exhaust_state_;
    Design design_;
    SolveResult result_;
    std::vector<Warning> warnings_;    // in the order they arose
    std::vector<Warning> below_data_;  // the stations below the data, warned of last
};

}  // namespace

Result<Solution, SolveError> solve_with(const species::SpeciesSet& species,
                                        const transport::TransportDb& transport_table,
                                        const ingredient::Formulation& formulation, const Conditions& conditions) {
    double recipe_mass = 0.0;
    for (const auto& item : formulation.items) recipe_mass += item.second;
    // The recipe at the normal mass; the extensive figures go back to the recipe's at the end.
    ingredient::Formulation normal = formulation;
    for (auto& item : normal.items) item.second *= NORMAL_MASS_G / recipe_mass;
    Result<Solver, SolveError> prepared = prepare_solver(species, normal, conditions);
    if (!prepared) return prepared.error();

    Solve solve(std::move(*prepared), std::move(normal), formulation, recipe_mass, conditions, transport_table);
    for (const auto step :
         {&Solve::chamber, &Solve::frozen_expansion, &Solve::shifting_throat, &Solve::shifting_expansion}) {
        if (auto done = (solve.*step)(); !done) return done.error();
    }
    solve.warn();
    return solve.finish();
}

}  // namespace tavix_core::performance
