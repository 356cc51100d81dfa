#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavix_core/fault.hpp"
#include "tavix_core/species.hpp"

// Chemical equilibrium of the combustion products by the basis-species (reaction) method: one
// independent species per element column forms the basis, every other species is described by its
// formation reaction from the basis, and relaxation passes move each species toward the amount at
// which its reaction is in equilibrium. Condensed species take part with unit activity.
//
// Units: amounts in moles for the whole recipe mass, T in K, P in atm, enthalpy cal, entropy cal/K.
namespace tavix_core::equilibrium {

// A recipe the equilibrium cannot be found for. Worded for users by `to_text`.
struct SolveError {
    enum class Kind : std::uint8_t { MissingElement, NoBasis };

    Kind kind = Kind::NoBasis;
    std::string symbol;  // the element no admitted species contains (MissingElement only)

    static SolveError missing_element(std::string symbol) { return {Kind::MissingElement, std::move(symbol)}; }
    static SolveError no_basis() { return {Kind::NoBasis, {}}; }

    friend bool operator==(const SolveError&, const SolveError&) = default;
};

// "no combustion-product species contains element CL", "cannot find an independent basis".
std::string to_text(const SolveError& error);

// A value or the SolveError that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(SolveError error) : state_(std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() {
        if (!has_value()) throw ProgramFault("value read from a failed result: " + to_text(error()));
        return std::get<0>(state_);
    }
    const T& value() const {
        if (!has_value()) throw ProgramFault("value read from a failed result: " + to_text(error()));
        return std::get<0>(state_);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const SolveError& error() const {
        if (has_value()) throw ProgramFault("error read from a successful result");
        return std::get<1>(state_);
    }

private:
    std::variant<T, SolveError> state_;
};

// Nothing, or the error that stopped an operation.
using Failure = std::optional<SolveError>;

// Flow model of an expansion: the composition stays that of the chamber, or follows equilibrium.
enum class Flow : std::uint8_t { Frozen = 0, Shifting = 1 };

// A dense row-major matrix of doubles whose rows are spans.
class Matrix {
public:
    Matrix() = default;
    Matrix(std::size_t rows, std::size_t columns) : rows_(rows), columns_(columns), values_(rows * columns, 0.0) {}

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    double& operator()(std::size_t row, std::size_t column) { return values_[row * columns_ + column]; }
    double operator()(std::size_t row, std::size_t column) const { return values_[row * columns_ + column]; }
    std::span<double> row(std::size_t index) { return {values_.data() + index * columns_, columns_}; }
    std::span<const double> row(std::size_t index) const { return {values_.data() + index * columns_, columns_}; }
    void fill(double value) { std::fill(values_.begin(), values_.end(), value); }

private:
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::vector<double> values_;
};

// The reaction range of one species: the extents of its formation reaction for which no basis
// species becomes negative, and its coefficients on the gaseous basis species.
struct ReactionRow {
    std::span<const double> gas_coefficients;  // one per basis slot; 0 where the slot holds a condensed species
    double lower = -1e15;
    double upper = 1e15;
};

// The smallest basis species that fell below 0.99 times the species being stepped.
struct Pivot {
    bool set = false;
    std::size_t species = 0;  // the basis species to leave
    std::size_t slot = 0;
    double amount = 0.0;  // its new amount
};

struct MixtureState {
    double enthalpy;  // cal
    double entropy;   // cal/K
};

struct BalanceResult {
    double enthalpy;  // cal, carried to the target entropy at the returned temperature
    bool converged;
};

// Status values of a species.
inline constexpr std::int8_t IN_BASIS = 0;
inline constexpr std::int8_t SETTLED = 1;
inline constexpr std::int8_t SET_DIRECTLY = 8;
inline constexpr std::int8_t TO_STEP = 9;

inline constexpr double R = thermo::R;  // cal/(mol K)

// A free energy this large marks a species evaluated outside its data range.
inline constexpr double OUT_OF_RANGE_PENALTY = 1e12;
inline constexpr double UNAVAILABLE_G = 9e11;

// The factor of a bracketed temperature search (the change obtained over the one a constant heat
// capacity predicts), held to 1 .. 16; not a number counts as 1.
double clamp_step_factor(double factor);

// A step from `t` held to half the distance to either end of the bracket [low, high].
double bracketed_step(double step, double t, double low, double high);

// The permutation of 0 .. values.size()-1 by decreasing value, negative and NaN values counting as
// 0, ties in ascending index order.
std::vector<std::size_t> rank(std::span<const double> values);

// The equilibrium state of one solve. Fields are public: the station snapshot and the performance
// calculation read them directly. One Solver belongs to one solve on one thread.
class Solver {
public:
    // `element_counts` has one row per species and one column per element row (plus a last charge
    // column when ions are admitted); `element_totals` is 0 for the charge column. `species` lists
    // every gas before every condensed species; the first `gas_count` are the gases.
    Solver(std::vector<const species::Species*> species, std::size_t gas_count, std::vector<std::size_t> element_rows,
           Matrix element_counts, std::vector<double> element_totals, double total_mass, double tiny);

    std::vector<const species::Species*> species;
    std::vector<std::size_t> element_rows;
    Matrix element_counts;               // a_jd
    std::vector<double> element_totals;  // b_d, gram-atoms
    std::vector<double> moles;           // n_j
    std::vector<std::size_t> basis;      // species index of each slot
    Matrix basis_inverse;                // [d][r]: element (r, d) of the inverse basis element matrix
    Matrix reactions;                    // c_jr
    std::vector<double> reaction_g;      // formation reaction free energy / RT
    std::vector<double> rank_key;
    std::vector<double> enthalpy;     // cal/mol
    std::vector<double> entropy;      // standard entropy, cal/(mol K)
    std::vector<double> cp;           // cal/(mol K)
    std::vector<double> free_energy;  // h - T s, cal/mol, plus the penalty outside the data range
    std::vector<std::int8_t> status;
    std::size_t gas_count = 0;
    double total_mass = 0.0;  // g
    double p_over_n = 0.0;    // ln(P/N) while a solve runs; P/N, atm per gas mole, after `equil`
    double tiny = 0.0;        // mol
    double cp_total = 0.0;    // cal/K
    double gas_moles = 0.0;
    double coupling_weight = 1.0;
    std::size_t cycle = 1;
    double step_factor[2] = {1.0, 1.0};  // by Flow
    bool rebasis = false;
    bool not_converged = false;
    bool changed = false;
    bool has_basis = false;
    bool isentropic_coupling = false;

    std::size_t species_count() const { return species.size(); }
    std::size_t element_count() const { return element_totals.size(); }
    bool available(std::size_t j) const { return free_energy[j] < UNAVAILABLE_G; }
    bool is_gas(std::size_t j) const { return j < gas_count; }

    // Equilibrium composition at (t, p) when `relax`, else the composition kept (frozen).
    Result<MixtureState> equil(double t, double p, bool relax);
    void free_energies(double t);
    MixtureState mixture_state();
    Failure choose_basis();
    void build_reactions(double t);
    void fix_basis();
    ReactionRow setup(std::size_t j);
    void relax_pass(bool follow_up, double p, double t);
    void apply_to_basis(std::size_t j, Pivot& pivot, double delta);
    void finish_pivot(std::size_t j, const Pivot& pivot, double t);
    std::vector<std::size_t> condensed_phase_set() const;
    void condensed_phase_set(std::vector<std::size_t>& out) const;  // the same, into a reused list
    Failure initial_estimate();

    // Element balance check: asks for a new basis when some element's total has drifted from the
    // amounts by 1e-5 relative to its most abundant carrier.
    void check_element_balance();
    // rank_key = 50 - reaction_g, so that the next basis choice prefers the most stable species.
    void rank_by_reaction_g();

    // The temperature at which the products at pressure `p` have entropy `s0`; `t` is the start and
    // receives the temperature found. `t_high` bounds the search from above.
    Result<BalanceResult> entropy_balance(double& t, Flow flow, double p, double s0, double t_high);

private:
    double coupling_term(std::size_t j, double o);
    void refresh_basis_logs();

    // Scratch space sized once, so that the passes allocate nothing.
    double thermo_t_ = -1.0;  // the temperature the species functions were last evaluated at
    std::vector<std::size_t> order_;
    Matrix gram_w_;  // orthogonalised basis vectors, one row per slot
    std::vector<double> gram_q_;
    Matrix gram_combination_;
    std::vector<double> vector_;
    std::vector<double> residual_;
    std::vector<double> gas_coefficients_;
    std::vector<double> pivot_row_;
    std::vector<double> basis_logs_;
    std::vector<double> low_record_;
    std::vector<double> high_record_;
    std::vector<double> mixing_amounts_;  // the gas amounts mixing_gas_ and mixing_sum_ belong to
    double mixing_gas_ = 0.0;
    double mixing_sum_ = 0.0;  // sum of n ln n over the gases with n > 0
};

}  // namespace tavix_core::equilibrium
