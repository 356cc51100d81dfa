#include "tavix_core/equilibrium.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "nan_ignoring.hpp"

namespace tavix_core::equilibrium {
namespace {

// Relative element imbalance above which the basis is chosen afresh.
constexpr double BALANCE_TOLERANCE = 1e-5;
constexpr std::size_t MAX_CYCLES = 20;
constexpr std::size_t MAX_FOLLOW_UPS = 3;
constexpr double SETTLED_L = 8e-5;
constexpr double REACTION_ZERO = 0.0051;  // reaction coefficients this small are rounding noise
constexpr double PIVOT_ZERO = 1e-5;
constexpr double PIVOT_SKIP = 1e-4;
constexpr double START_T_K = 3000.0;
constexpr double LOWEST_T_K = 75.0;

// `rank` into a list that keeps its capacity from call to call.
void rank_into(std::span<const double> values, std::vector<std::size_t>& order) {
    order.resize(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key = [&](std::size_t i) { return values[i] > 0.0 ? values[i] : 0.0; };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double ka = key(a);
        const double kb = key(b);
        return ka > kb || (ka == kb && a < b);
    });
}

}  // namespace

std::string to_text(const SolveError& error) {
    switch (error.kind) {
        case SolveError::Kind::MissingElement:
            return "no combustion-product species contains element " + error.symbol;
        case SolveError::Kind::NoBasis:
            return "cannot find an independent basis";
    }
    throw ProgramFault("unknown SolveError kind");
}

double clamp_step_factor(double factor) {
    return min_ignoring_nan(max_ignoring_nan(factor, 1.0), 16.0);
}

double bracketed_step(double step, double t, double low, double high) {
    return max_ignoring_nan(min_ignoring_nan(step, (high - t) / 2.0), (low - t) / 2.0);
}

std::vector<std::size_t> rank(std::span<const double> values) {
    std::vector<std::size_t> order;
    rank_into(values, order);
    return order;
}

Solver::Solver(std::vector<const species::Species*> species_list, std::size_t gas_species,
               std::vector<std::size_t> rows, Matrix counts, std::vector<double> totals, double mass,
               double smallest_amount)
    : species(std::move(species_list)),
      element_rows(std::move(rows)),
      element_counts(std::move(counts)),
      element_totals(std::move(totals)),
      gas_count(gas_species),
      total_mass(mass),
      tiny(smallest_amount) {
    const std::size_t ns = species.size();
    const std::size_t m = element_totals.size();
    if (element_counts.rows() != ns || element_counts.columns() != m) {
        throw ProgramFault("element matrix of " + std::to_string(element_counts.rows()) + " x " +
                           std::to_string(element_counts.columns()) + " for " + std::to_string(ns) + " species and " +
                           std::to_string(m) + " element columns");
    }
    if (gas_count > ns) throw ProgramFault("more gases than species in a solver");
    moles.assign(ns, 0.0);
    basis.assign(m, 0);
    basis_inverse = Matrix(m, m);
    reactions = Matrix(ns, m);
    reaction_g.assign(ns, 0.0);
    rank_key.assign(ns, 0.0);
    enthalpy.assign(ns, 0.0);
    entropy.assign(ns, 0.0);
    cp.assign(ns, 0.0);
    free_energy.assign(ns, 0.0);
    status.assign(ns, TO_STEP);

    order_.reserve(ns);
    gram_w_ = Matrix(m, m);
    gram_q_.assign(m, 0.0);
    gram_combination_ = Matrix(m, m);
    vector_.assign(m, 0.0);
    residual_.assign(m, 0.0);
    gas_coefficients_.assign(m, 0.0);
    pivot_row_.assign(m, 0.0);
    basis_logs_.assign(m, 0.0);
    low_record_.assign(ns, 0.0);
    mixing_amounts_.reserve(gas_count);
    high_record_.assign(ns, 0.0);
}

void Solver::free_energies(double t) {
    // The species functions depend on the temperature alone: a repeated temperature costs nothing.
    if (t == thermo_t_) return;
    const thermo::TemperatureTerms terms(t);
    for (std::size_t j = 0; j < species.size(); ++j) {
        const thermo::ThermoPoint point = species[j]->mixture_state.eval(terms);
        enthalpy[j] = point.h;
        entropy[j] = point.s;
        cp[j] = point.cp;
        free_energy[j] = point.h - t * point.s + (point.in_range ? 0.0 : OUT_OF_RANGE_PENALTY);
    }
    thermo_t_ = t;
}

MixtureState Solver::mixture_state() {
    double h = 0.0;
    double s0 = 0.0;
    double heat_capacity = 0.0;
    for (std::size_t j = 0; j < species.size(); ++j) {
        h += moles[j] * enthalpy[j];
        s0 += moles[j] * entropy[j];
        heat_capacity += moles[j] * cp[j];
    }
    // Frozen flow evaluates the same gas amounts at one temperature after another: their sum and
    // sum of n ln n are kept from the last evaluation while the amounts stay the same.
    const auto gases = std::span<const double>(moles).first(gas_count);
    if (!std::equal(gases.begin(), gases.end(), mixing_amounts_.begin(), mixing_amounts_.end())) {
        double gas = 0.0;
        double mixing = 0.0;
        for (const double n : gases) {
            if (n > 0.0) {
                gas += n;
                mixing += n * std::log(n);
            }
        }
        mixing_amounts_.assign(gases.begin(), gases.end());
        mixing_gas_ = gas;
        mixing_sum_ = mixing;
    }
    cp_total = heat_capacity;
    gas_moles = mixing_gas_;
    // Gases at partial pressure n_j P / N, condensed species pure.
    return {h, s0 - R * (mixing_sum_ + mixing_gas_ * p_over_n)};
}

Failure Solver::choose_basis() {
    if (!rebasis) return std::nullopt;
    const std::size_t m = element_count();
    rank_into(rank_key, order_);
    std::fill(status.begin(), status.end(), TO_STEP);
    if (m == 0) {
        has_basis = true;
        return std::nullopt;
    }

    // Modified Gram-Schmidt over the candidates in rank order. Row r of gram_w_ is the orthogonalised
    // element vector of slot r; gram_combination_ (upper triangular) holds w_r = sum over u <= r of
    // Q[u][r] x (element vector of slot u).
    Matrix& w = gram_w_;
    Matrix& q_matrix = gram_combination_;
    std::vector<double>& v = vector_;
    std::size_t accepted = 0;
    for (const std::size_t j : order_) {
        if (accepted == m) break;
        const std::size_t r = accepted;
        const auto counts = element_counts.row(j);
        std::copy(counts.begin(), counts.end(), v.begin());
        for (std::size_t u = 0; u < m; ++u) q_matrix(u, r) = u == r ? 1.0 : 0.0;
        bool rejected = false;
        for (std::size_t t = 0; t < r; ++t) {
            double dot = 0.0;
            for (std::size_t d = 0; d < m; ++d) dot += v[d] * w(t, d);
            if (dot == 0.0) continue;
            const double c = dot / gram_q_[t];
            double size = 0.0;
            for (std::size_t d = 0; d < m; ++d) {
                v[d] -= c * w(t, d);
                size += std::abs(v[d]);
            }
            if (size < 0.1) {
                rejected = true;
                break;
            }
            for (std::size_t u = 0; u <= t; ++u) q_matrix(u, r) -= c * q_matrix(u, t);
        }
        if (rejected) continue;
        double norm = 0.0;
        for (std::size_t d = 0; d < m; ++d) {
            w(r, d) = v[d];
            norm += v[d] * v[d];
        }
        gram_q_[r] = norm;
        status[j] = IN_BASIS;
        basis[r] = j;
        ++accepted;
    }
    if (accepted < m) return SolveError::no_basis();

    for (std::size_t d = 0; d < m; ++d) {
        for (std::size_t r = 0; r < m; ++r) {
            double sum = 0.0;
            for (std::size_t x = r; x < m; ++x) sum += q_matrix(r, x) * w(x, d) / gram_q_[x];
            basis_inverse(d, r) = sum;
        }
    }
    has_basis = true;

    // Whatever the amounts miss of the element totals goes onto the basis species.
    for (std::size_t d = 0; d < m; ++d) {
        double sum = 0.0;
        for (std::size_t j = 0; j < species.size(); ++j) sum += element_counts(j, d) * moles[j];
        residual_[d] = element_totals[d] - sum;
    }
    for (std::size_t r = 0; r < m; ++r) {
        double change = 0.0;
        for (std::size_t d = 0; d < m; ++d) change += basis_inverse(d, r) * residual_[d];
        moles[basis[r]] += change;
    }
    return std::nullopt;
}

void Solver::build_reactions(double t) {
    const std::size_t m = element_count();
    if (rebasis) {
        rebasis = false;
        for (std::size_t j = 0; j < species.size(); ++j) {
            for (std::size_t r = 0; r < m; ++r) {
                double c = 0.0;
                for (std::size_t d = 0; d < m; ++d) c += basis_inverse(d, r) * element_counts(j, d);
                reactions(j, r) = std::abs(c) <= REACTION_ZERO ? 0.0 : c;
            }
        }
        for (std::size_t r = 0; r < m; ++r) {
            auto row = reactions.row(basis[r]);
            std::fill(row.begin(), row.end(), 0.0);
            row[r] = 1.0;
        }
    }
    const double rt = R * t;
    for (std::size_t j = 0; j < species.size(); ++j) {
        double g = free_energy[j];
        for (std::size_t r = 0; r < m; ++r) {
            const double c = reactions(j, r);
            if (c != 0.0) g -= c * free_energy[basis[r]];
        }
        reaction_g[j] = g / rt;
    }
}

void Solver::fix_basis() {
    const std::size_t m = element_count();
    if (!has_basis || gas_count >= species.size() || m == 0) return;
    for (std::size_t r = 0; r < m; ++r) {
        const std::size_t b = basis[r];
        if (available(b)) continue;
        // Another phase of the same substance: a condensed species made of slot r alone.
        for (std::size_t k = gas_count; k < species.size(); ++k) {
            if (!available(k) || reactions(k, r) == 0.0) continue;
            bool same_composition = true;
            for (std::size_t t = 0; t < m; ++t) {
                if (t != r && reactions(k, t) != 0.0) {
                    same_composition = false;
                    break;
                }
            }
            if (!same_composition) continue;
            std::swap(moles[b], moles[k]);
            basis[r] = k;
            status[k] = IN_BASIS;
            status[b] = TO_STEP;
            break;
        }
    }
}

ReactionRow Solver::setup(std::size_t j) {
    ReactionRow row;
    const std::span<const double> coefficients = reactions.row(j);
    for (std::size_t r = 0; r < coefficients.size(); ++r) {
        const double c = coefficients[r];
        gas_coefficients_[r] = 0.0;
        if (c == 0.0) continue;
        const std::size_t b = basis[r];
        if (is_gas(b)) gas_coefficients_[r] = c;
        const double extent = moles[b] / c;
        if (c > 0.0) {
            row.upper = min_ignoring_nan(row.upper, extent);
        } else {
            row.lower = max_ignoring_nan(row.lower, extent);
        }
    }
    row.gas_coefficients = gas_coefficients_;
    return row;
}

void Solver::refresh_basis_logs() {
    for (std::size_t r = 0; r < element_count(); ++r) {
        const double n = moles[basis[r]];
        basis_logs_[r] = n > 0.0 ? std::log(n) : 0.0;
    }
}

double Solver::coupling_term(std::size_t j, double o) {
    // dn counts whole gas moles of the formation reaction, truncated slot by slot.
    double dn = is_gas(j) ? 1.0 : 0.0;
    double ds = entropy[j];
    for (std::size_t r = 0; r < element_count(); ++r) {
        const std::size_t b = basis[r];
        const double c = reactions(j, r);
        if (is_gas(b)) dn = std::trunc(dn - c);
        ds -= c * entropy[b];
    }
    double k = max_ignoring_nan(0.0, dn * ds / (gas_moles * R));
    if (k > o / 2) coupling_weight = k > o ? 3.0 : 1.5;
    if (k > 1.5 * o) coupling_weight = 5.0;
    return k * coupling_weight;
}

void Solver::relax_pass(bool follow_up, double p, double t) {
    const std::size_t m = element_count();
    double gas = 0.0;
    for (std::size_t j = 0; j < gas_count; ++j) gas += moles[j];
    p_over_n = std::log(p / gas);
    const double damp = max_ignoring_nan(0.05, 0.5 - static_cast<double>(cycle - 1) / 20.0);
    // Exponents below this give amounts below tiny, whatever the rounding of exp.
    const double below_tiny = std::log(tiny) - 1e-6;
    refresh_basis_logs();

    for (std::size_t j = 0; j < species.size(); ++j) {
        if (status[j] <= 0) continue;
        if (follow_up && status[j] != TO_STEP) continue;
        const ReactionRow row = setup(j);
        const std::span<const double> gc = row.gas_coefficients;
        double lower = row.lower;
        double upper = row.upper;
        const double n = moles[j];
        double delta = 0.0;
        bool direct = false;

        if (!(n > 0.0)) {
            // Absent: give it about `tiny`, within its reaction range.
            delta = min_ignoring_nan(max_ignoring_nan(tiny - 1.001 * n, damp * lower), damp * upper);
        } else {
            // L: the formation reaction's free energy / RT at the present amounts.
            double l = reaction_g[j];
            for (std::size_t r = 0; r < m; ++r) {
                if (gc[r] != 0.0) l -= gc[r] * (basis_logs_[r] + p_over_n);
            }
            status[j] = SETTLED;
            double o = 0.0;
            bool newton = true;
            if (!is_gas(j)) {
                if (std::abs(l) < SETTLED_L) continue;
                if (l >= 0.0 && n <= 1e-7 * total_mass) {
                    // An unstable trace of condensed phase goes back to `tiny`.
                    if (n == tiny) continue;
                    delta = min_ignoring_nan(max_ignoring_nan(tiny - n, damp * lower), damp * upper);
                    newton = false;
                }
            } else {
                bool set_directly = false;
                if (l + p_over_n >= 5.0) {
                    const double exponent = max_ignoring_nan(-l - p_over_n, -100.0);
                    const double room = min_ignoring_nan(-lower, upper);
                    if (n / room < 0.01) upper = 0.011 * room;
                    // e = exp(exponent) is the amount at which the reaction is in equilibrium. Below
                    // tiny it only decides whether (n + e) / room reaches 0.01, and (n + tiny) / room and
                    // n / room usually settle that without it: most product species of a recipe sit
                    // there, so their exponential is not worked out.
                    bool set_close = false;
                    double target = tiny;
                    if (exponent < below_tiny && room > 0.0 && ((n + tiny) / room <= 0.01 || n / room > 0.01)) {
                        set_close = (n + tiny) / room <= 0.01;
                    } else {
                        const double equilibrium_amount = std::exp(exponent);
                        set_close = (n + equilibrium_amount) / room <= 0.01;
                        target = max_ignoring_nan(equilibrium_amount, tiny);
                    }
                    if (set_close) {
                        if (std::abs(1.0 - n / target) < 8e-4) continue;
                        delta = target - n;
                        status[j] = SET_DIRECTLY;
                        direct = true;
                        set_directly = true;
                        newton = false;
                    }
                }
                if (!set_directly) {
                    l += std::log(n) + p_over_n;
                    if (std::abs(l) <= SETTLED_L) continue;
                    o = 1.0 / n;
                }
            }
            if (newton) {
                for (std::size_t r = 0; r < m; ++r) {
                    if (gc[r] != 0.0) o += gc[r] * gc[r] / moles[basis[r]];
                }
                const double k = isentropic_coupling ? coupling_term(j, o) : 0.0;
                double f = damp;
                if (o == 0.0) {
                    o = 1e-7;
                    f = 0.999999;
                }
                delta = -l / (o + k);
                delta = max_ignoring_nan(delta, -f * n);
                delta = max_ignoring_nan(delta, f * lower);
                delta = min_ignoring_nan(delta, f * upper);
                status[j] = TO_STEP;
            }
        }

        if (!direct && std::abs(delta) >= 1e-4 * n && n + delta > tiny) changed = true;
        moles[j] = n + delta;
        Pivot pivot;
        apply_to_basis(j, pivot, delta);
        finish_pivot(j, pivot, t);
    }
}

void Solver::apply_to_basis(std::size_t j, Pivot& pivot, double delta) {
    for (std::size_t r = 0; r < element_count(); ++r) {
        const double c = reactions(j, r);
        if (c == 0.0) continue;
        const std::size_t b = basis[r];
        moles[b] -= c * delta;
        const double amount = moles[b];
        basis_logs_[r] = amount > 0.0 ? std::log(amount) : 0.0;
        if (amount < 0.99 * moles[j] && (!pivot.set || pivot.amount >= amount)) pivot = {true, b, r, amount};
    }
}

void Solver::finish_pivot(std::size_t j, const Pivot& pivot, double t) {
    if (!pivot.set) return;
    const std::size_t m = element_count();
    const std::size_t p = pivot.slot;
    const auto row_j = reactions.row(j);
    std::copy(row_j.begin(), row_j.end(), pivot_row_.begin());
    // Rewrite every reaction with species j in slot p in place of the species leaving it.
    for (std::size_t k = 0; k < species.size(); ++k) {
        if (k == j) continue;
        const double c_kp = reactions(k, p);
        if (std::abs(c_kp) < PIVOT_SKIP) continue;
        const double f = -c_kp / pivot_row_[p];
        auto row_k = reactions.row(k);
        for (std::size_t r = 0; r < m; ++r) row_k[r] += f * pivot_row_[r];
        row_k[p] = -f;
        for (double& c : row_k) {
            if (std::abs(c) <= PIVOT_ZERO) c = 0.0;
        }
    }
    std::fill(row_j.begin(), row_j.end(), 0.0);
    row_j[p] = 1.0;
    basis[p] = j;
    status[j] = IN_BASIS;
    status[pivot.species] = TO_STEP;
    build_reactions(t);
    refresh_basis_logs();
}

std::vector<std::size_t> Solver::condensed_phase_set() const {
    std::vector<std::size_t> out;
    condensed_phase_set(out);
    return out;
}

void Solver::condensed_phase_set(std::vector<std::size_t>& out) const {
    out.clear();
    const double present = 1.001 * tiny;
    for (std::size_t k = gas_count; k < species.size(); ++k) {
        if (moles[k] > present) out.push_back(k);
    }
}

void Solver::check_element_balance() {
    for (std::size_t d = 0; d < element_count(); ++d) {
        double sum = 0.0;
        double largest = 0.0;
        for (std::size_t j = 0; j < species.size(); ++j) {
            const double a = element_counts(j, d);
            if (a == 0.0) continue;
            sum += a * moles[j];
            largest = max_ignoring_nan(largest, moles[j]);
        }
        if (std::abs(element_totals[d] - sum) / largest >= BALANCE_TOLERANCE) {
            rebasis = true;
            return;
        }
    }
}

void Solver::rank_by_reaction_g() {
    for (std::size_t j = 0; j < species.size(); ++j) rank_key[j] = 50.0 - reaction_g[j];
}

Result<MixtureState> Solver::equil(double t, double p, bool relax) {
    free_energies(t);
    // Frozen flow keeps every phase as it is: a liquid product cooled below its data range stays
    // liquid (its functions continue beyond the range) rather than giving up its heat of fusion.
    if (relax) fix_basis();
    bool settled = false;
    if (relax) {
        check_element_balance();
        if (Failure failure = choose_basis()) return *failure;
        build_reactions(t);
        rank_by_reaction_g();
        for (std::size_t c = 1; c <= MAX_CYCLES && !settled; ++c) {
            cycle = c;
            relax_pass(false, p, t);
            if (!changed) {
                settled = true;
                break;
            }
            changed = false;
            for (std::size_t i = 0; i < MAX_FOLLOW_UPS; ++i) {
                relax_pass(true, p, t);
                const bool moved = changed;
                changed = false;
                if (!moved) break;
            }
        }
        if (!settled) not_converged = true;
    }
    // Frozen, or not settled: the gas total of the previous mixture evaluation sets the pressure term.
    if (!settled) p_over_n = std::log(p / max_ignoring_nan(gas_moles, tiny));
    const MixtureState state = mixture_state();
    p_over_n = std::exp(p_over_n);
    // A state whose enthalpy or entropy is not a number has not converged, whatever the passes said.
    if (std::isnan(state.enthalpy) || std::isnan(state.entropy)) not_converged = true;
    return state;
}

Failure Solver::initial_estimate() {
    const std::size_t m = element_count();
    // The simplest species first (few, small counts); ties go to the lower index, so to gases.
    for (std::size_t j = 0; j < species.size(); ++j) {
        double key = 10.0;
        for (std::size_t d = 0; d < m; ++d) key -= std::sqrt(std::abs(element_counts(j, d)));
        rank_key[j] = key;
    }
    rebasis = true;
    free_energies(START_T_K);
    std::fill(moles.begin(), moles.end(), 0.0);
    if (Failure failure = choose_basis()) return failure;
    build_reactions(START_T_K);

    // The species most stable relative to the basis first, each given half of what the basis can give.
    std::vector<double> stability(species.size());
    for (std::size_t j = 0; j < species.size(); ++j) stability[j] = -reaction_g[j];
    rank_into(stability, order_);
    for (const std::size_t j : order_) {
        if (status[j] <= 0 || !available(j)) continue;
        const double x = setup(j).upper / 2.0;
        moles[j] += x;
        for (std::size_t r = 0; r < m; ++r) moles[basis[r]] -= reactions(j, r) * x;
    }
    rebasis = true;
    not_converged = false;
    changed = false;
    rank_key = moles;
    return std::nullopt;
}

Result<BalanceResult> Solver::entropy_balance(double& t, Flow flow, double p, double s0, double t_high) {
    const auto mode = static_cast<std::size_t>(flow);
    const bool shifting = flow == Flow::Shifting;
    double t_low = LOWEST_T_K;
    bool have_low = false;
    bool have_high = false;
    double s_low = 0.0;
    double s_high = 0.0;
    double f = step_factor[mode];

    Result<MixtureState> state = equil(t, p, shifting);
    if (!state) return state.error();
    double h = state->enthalpy;
    double s = state->entropy;

    bool converged = false;
    bool interpolate = false;
    for (std::size_t pass = 0;; ++pass) {
        if (pass == 20) {
            interpolate = true;
            break;
        }
        const bool unsettled = not_converged;
        not_converged = false;
        if (!unsettled) {
            if (s0 > s) {
                low_record_ = moles;
                s_low = s;
                have_low = true;
                t_low = t;
            } else if (s > s0) {
                high_record_ = moles;
                s_high = s;
                have_high = true;
                t_high = t;
            } else if (s == s0) {
                converged = true;
                break;
            }
            // An entropy that is not a number is no bracket end and ends nothing: the search steps on.
        }

        f = clamp_step_factor(f);
        double x = (s0 - s) / (cp_total * f);
        if (x < 0.0) x = std::exp(x) - 1.0;  // smaller steps toward lower temperature keep T positive
        const double dt = bracketed_step(x * t, t, t_low, t_high);
        t += dt;

        if (t_high - t_low < 2.0) {
            converged = true;
            interpolate = true;
            break;
        }
        if (std::abs((s0 - s) / s0) < 1e-4) {
            converged = true;
            break;
        }
        state = equil(t, p, shifting);
        if (!state) return state.error();
        // The entropy change obtained over the one a constant heat capacity predicts.
        f = (state->entropy - s) / (cp_total * std::log(t / (t - dt)));
        h = state->enthalpy;
        s = state->entropy;
    }

    if (interpolate && shifting && have_low && have_high) {
        const double w_low = (s_high - s0) / (s_high - s_low);
        const double w_high = (s0 - s_low) / (s_high - s_low);
        for (std::size_t j = 0; j < moles.size(); ++j) moles[j] = w_low * low_record_[j] + w_high * high_record_[j];
    }
    step_factor[mode] = f;
    if (std::isnan(h) || std::isnan(s)) converged = false;
    // The enthalpy carried to the target entropy at constant pressure: dH = T dS.
    return BalanceResult{h + (s0 - s) * t, converged};
}

}  // namespace tavix_core::equilibrium
