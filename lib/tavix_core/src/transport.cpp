/*
 * Computes the viscosity, conductivity and Prandtl number of a gas mixture from fitted records,
 * filling gaps with kinetic-theory estimates. of_state walks the composition, asks GasMatches for
 * each gas's records, evaluates their fits at the state's temperature, then mixes the gases pair
 * by pair. Finding a gas's records means scanning the database and parsing names, so the answer is
 * kept in a table guarded by a shared mutex. That table points into the database's record array,
 * which must stay in place while its matches are in use.
 */
#include "tavix_core/transport.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "tavix_core/constants.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/text.hpp"

namespace tavix_core::transport {

using species::FormulaTerm;
using species::Species;

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Folds ASCII letters and compares other bytes as they are. The size test must come first, because
// this form of std::equal reads as many characters from right as left holds.
bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char l, char r) { return upper(l) == upper(r); });
}

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Formula terms summed by element row and sorted, so that two spellings of a formula compare equal.
std::vector<FormulaTerm> normalised(std::vector<FormulaTerm> terms) {
    // Sorting by row puts repeats of an element side by side, so one pass can merge them: C, H3,
    // C, H3 becomes C2, H6.
    std::sort(terms.begin(), terms.end());
    std::vector<FormulaTerm> summed;
    for (const auto& [row, count] : terms) {
        if (!summed.empty() && summed.back().first == row) {
            summed.back().second += count;
        } else {
            summed.emplace_back(row, count);
        }
    }
    return summed;
}

struct NamedFormula {
    std::vector<FormulaTerm> formula;
    int charge = 0;
};

// The formula a database name spells. Names follow thermo.inp: element symbols with the second
// letter in lower case ("Br2", "SiF4"), except chlorine, written "CL"; a comma starts a remark
// ("C2H2,acetylene"); trailing signs are the charge; "e-" is the electron. Nothing when the name
// spells no formula.
std::optional<NamedFormula> formula_named(std::string_view name) {
    name = text::trim(name);
    name = name.substr(0, name.find(','));
    NamedFormula named;
    // The electron spells no element, so it leaves here with an empty formula; further down, an
    // empty formula means failure.
    if (name == "e-") {
        named.charge = -1;
        return named;
    }
    std::size_t at = 0;
    while (at < name.size() && is_upper(name[at])) {
        std::size_t length = 1;
        // Two capitals other than "CL" are two elements: "CO" is carbon and oxygen, "Co" is
        // cobalt.
        if (at + 1 < name.size() && (is_lower(name[at + 1]) || (name[at] == 'C' && name[at + 1] == 'L'))) length = 2;
        const auto row = elements::lookup(name.substr(at, length));
        if (!row) return std::nullopt;
        at += length;
        double count = 0.0;
        // Tells a missing count, which means 1, from a written 0, which stays 0.
        bool counted = false;
        while (at < name.size() && is_digit(name[at])) {
            count = count * 10 + (name[at++] - '0');
            counted = true;
        }
        named.formula.emplace_back(*row, counted ? count : 1.0);
    }
    if (named.formula.empty()) return std::nullopt;
    // After the last symbol each sign moves the charge by one, so "H3O+" gives +1. Any other
    // leftover character means the name is no formula.
    for (; at < name.size(); ++at) {
        if (name[at] == '+') {
            ++named.charge;
        } else if (name[at] == '-') {
            --named.charge;
        } else {
            return std::nullopt;
        }
    }
    named.formula = normalised(std::move(named.formula));
    return named;
}

// Compares position by position, so both sides must be normalised first. The tolerance is relative
// for counts above 1 and absolute below, which absorbs rounding in fractional counts.
bool same_formula(const std::vector<FormulaTerm>& left, const std::vector<FormulaTerm>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto& l, const auto& r) {
        return l.first == r.first && std::abs(l.second - r.second) <= 1e-9 * std::max(1.0, std::abs(l.second));
    });
}

}  // namespace

// Takes the first single-gas record in file order whose name agrees apart from case, with no
// formula check. The pointer is into `records` and is lost if that vector reallocates.
const TransRecord* TransportDb::pure(std::string_view name) const {
    const std::string_view wanted = text::trim(name);
    for (const TransRecord& record : records) {
        if (!record.partner && equal_ignoring_case(text::trim(record.name), wanted)) return &record;
    }
    return nullptr;
}

// Identical spelling is accepted at once. A match that differs in case must also agree in formula
// and charge: record "CL2" fits a gas "Cl2" of two chlorine atoms, but "CO" does not fit cobalt's
// "Co".
bool names_species(std::string_view record_name, const Species& gas) {
    record_name = text::trim(record_name);
    const std::string_view gas_name = text::trim(gas.name);
    if (record_name == gas_name) return true;
    if (!equal_ignoring_case(record_name, gas_name)) return false;
    const auto named = formula_named(record_name);
    return named && named->charge == gas.charge && same_formula(named->formula, normalised(gas.formula));
}

// Searches twice so that an identical spelling late in the file beats an earlier match that
// differs in case. Null when neither pass finds a single-gas record.
const TransRecord* record_for(const TransportDb& db, const Species& gas) {
    const std::string_view name = text::trim(gas.name);
    for (const TransRecord& record : db.records) {
        if (!record.partner && text::trim(record.name) == name) return &record;
    }
    for (const TransRecord& record : db.records) {
        if (!record.partner && names_species(record.name, gas)) return &record;
    }
    return nullptr;
}

// ---- Matches kept per gas -----------------------------------------------------------------------

namespace {

// The transparent hash, together with std::equal_to<>, lets the map be searched with a
// string_view.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// The same formula term by term, counts compared by their bits: a count that is not a number still
// finds its own match again.
bool same_terms(const std::vector<FormulaTerm>& left, const std::vector<FormulaTerm>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto& l, const auto& r) {
        return l.first == r.first && std::bit_cast<std::uint64_t>(l.second) == std::bit_cast<std::uint64_t>(r.second);
    });
}

}  // namespace

struct GasMatches::Table {
    // The records the matches point into, as they were when the table was made.
    const TransRecord* records = nullptr;
    std::size_t record_count = 0;
    // By name; a name seldom has more than one match (the same name in two sets with other formulas).
    std::unordered_map<std::string, std::vector<std::unique_ptr<Match>>, NameHash, std::equal_to<>> by_name;

    // Compares the array's address and length, not its contents: records edited in place do not
    // cause a new table.
    bool matches(const TransportDb& db) const { return records == db.records.data() && record_count == db.records.size(); }

    // The caller must hold mutex_, shared or exclusive. Formulas are compared in the order the gas
    // lists them, without normalising.
    const Match* find(const Species& gas) const {
        const auto found = by_name.find(std::string_view(gas.name));
        if (found == by_name.end()) return nullptr;
        for (const auto& match : found->second) {
            if (match->charge == gas.charge && same_terms(match->formula, gas.formula)) return match.get();
        }
        return nullptr;
    }
};

GasMatches::GasMatches() = default;
GasMatches::~GasMatches() = default;
// A copy starts without a table, since the other's matches point into the other's records. The
// table is rebuilt on first use.
GasMatches::GasMatches(const GasMatches&) noexcept {}
// Assignment drops this object's table for the same reason; references handed out earlier by `of`
// end here.
GasMatches& GasMatches::operator=(const GasMatches& other) noexcept {
    if (this != &other) {
        const std::unique_lock lock(mutex_);
        table_.reset();
    }
    return *this;
}

// Tries under a shared lock first, so threads asking for known gases do not block one another. The
// reference outlives the lock: each Match has its own allocation, so growth of the map or vector
// does not move it, and it lasts until the table is replaced.
const GasMatches::Match& GasMatches::of(const TransportDb& db, const Species& gas) const {
    {
        const std::shared_lock lock(mutex_);
        if (table_ && table_->matches(db)) {
            if (const Match* match = table_->find(gas)) return *match;
        }
    }
    const std::unique_lock lock(mutex_);
    if (!table_ || !table_->matches(db)) {
        table_ = std::make_unique<Table>();
        table_->records = db.records.data();
        table_->record_count = db.records.size();
    }
    // Searched again because another thread may have added this gas between the release of the
    // shared lock and the taking of this one.
    if (const Match* match = table_->find(gas)) return *match;
    auto match = std::make_unique<Match>();
    match->name = gas.name;
    match->formula = gas.formula;
    match->charge = gas.charge;
    match->record = record_for(db, gas);
    // Gathers the pair records that name this gas and on which side, both bits being set if both
    // names fit. Going through the array in order keeps roles sorted by address, which `pair`
    // relies on.
    for (const TransRecord& record : db.records) {
        if (!record.partner) continue;
        const auto names = static_cast<std::uint8_t>((names_species(record.name, gas) ? FIRST : 0) |
                                                     (names_species(*record.partner, gas) ? PARTNER : 0));
        if (names != 0) match->roles.push_back({&record, names});
    }
    auto& same_name = table_->by_name[gas.name];
    same_name.push_back(std::move(match));
    return *same_name.back();
}

const TransRecord* GasMatches::pair(const Match& left, const Match& right) {
    // Both lists run in file order: walk them together to the first record that names both.
    auto l = left.roles.begin();
    auto r = right.roles.begin();
    // std::less gives pointers a total order, which the built-in < does not promise for unrelated
    // ones.
    const std::less<const TransRecord*> before;
    while (l != left.roles.end() && r != right.roles.end()) {
        if (before(l->record, r->record)) {
            ++l;
        } else if (before(r->record, l->record)) {
            ++r;
        } else {
            // The gases must fill opposite sides, in either order. If both fit just the same side,
            // the record is not theirs and the walk moves on. For roles at records 2, 5 and 4, 5,
            // the test is reached at 5.
            if (((l->names & FIRST) && (r->names & PARTNER)) || ((r->names & FIRST) && (l->names & PARTNER))) {
                return l->record;
            }
            ++l;
            ++r;
        }
    }
    return nullptr;
}

namespace {

// One gas of the mixture while it is computed.
struct Component {
    std::string_view name;
    double mole_fraction;  // the gas's moles until every component is known
    double mol_weight;     // g/mol
    double viscosity;      // micropoise
    double conductivity;   // microwatts/(cm K)
    const GasMatches::Match* match;
};

// Evaluates a list of fits at one temperature: the first fit whose range holds T, else the nearest
// end fit, which sets `extrapolated`. The list must not be empty.
class FitEvaluator {
public:
    explicit FitEvaluator(double t) : t_(t), ln_t_(std::log(t)) {}

    double operator()(const std::vector<TransFit>& fits) {
        // Both bounds are inclusive, so at a temperature shared by two fits the earlier one is
        // used.
        const auto inside = std::find_if(fits.begin(), fits.end(),
                                         [&](const TransFit& fit) { return fit.t_low <= t_ && t_ <= fit.t_high; });
        const TransFit* fit = nullptr;
        if (inside != fits.end()) {
            fit = &*inside;
        } else {
            extrapolated = true;
            // With fits for 300-1000 K and 1000-5000 K, 200 K uses the first and 6000 K the last,
            // each evaluated at the actual temperature rather than at the bound.
            fit = t_ < fits.front().t_low ? &fits.front() : &fits.back();
        }
        return std::exp(fit->a * ln_t_ + fit->b / t_ + fit->c / (t_ * t_) + fit->d);
    }

    // Stays set once any evaluation falls outside its ranges, so one evaluator covers a whole
    // mixture.
    bool extrapolated = false;

private:
    double t_;
    double ln_t_;
};

// Names must match byte for byte. The phase test passes over a condensed species of the same name.
const Species* gas_named(std::span<const Species* const> species, std::string_view name) {
    for (const Species* candidate : species) {
        if (candidate->name == name && candidate->phase == species::Phase::Gas) return candidate;
    }
    return nullptr;
}

}  // namespace

std::optional<Transport> of_state(std::span<const Species* const> species, const performance::StateResult& state,
                                  const TransportDb& db, bool use_legacy_weights) {
    const double t = state.t_k;
    // Written as a negated comparison so that a NaN temperature is refused too.
    if (!(t > 0.0) || state.composition.empty() || species.empty()) return std::nullopt;
    const double t_power = std::pow(t, 1.4);
    FitEvaluator evaluate(t);

    // Kept from call to call on each thread, so that a state's transport allocates nothing but its result.
    thread_local std::vector<Component> components;
    thread_local std::vector<std::pair<std::string_view, double>> estimates;  // (name, moles)
    components.clear();
    estimates.clear();
    double covered_moles = 0.0;
    double total_moles = 0.0;
    double gas_mass = 0.0;
    for (const performance::SpeciesAmount& entry : state.composition) {
        if (entry.condensed || !(entry.moles > 0.0)) continue;
        const Species* gas = gas_named(species, entry.name);
        // Gases skipped here or below also stay out of total_moles, so the fractions of those kept
        // still sum to 1.
        if (!gas || gas->formula.empty()) continue;
        const double m = molecular_weight(*gas, use_legacy_weights);
        if (!(m > 0.0)) continue;

        // Kept by address in the component: later calls for the same database add to the table
        // without moving this match.
        const GasMatches::Match& match = db.matches.of(db, *gas);
        const TransRecord* record = match.record;
        double viscosity = 0.0;
        if (record && !record->viscosity.empty()) viscosity = evaluate(record->viscosity);
        if (viscosity > 0.0) {
            covered_moles += entry.moles;
        } else {
            // Coverage and this list follow viscosity alone; a gas lacking just a conductivity fit
            // still counts as covered. In the estimate, the floor of 1 matters for light gases: at
            // m = 2 and 3000 K the logarithm is negative, and the result would be too.
            estimates.emplace_back(entry.name, entry.moles);
            // Kinetic-theory estimate from molecular weight alone, micropoise.
            viscosity = 26.7 * std::sqrt(m * t) / std::max(1.0, std::log(50.0 * std::pow(m, 4.6) / t_power));
        }

        double conductivity = 0.0;
        if (record && !record->conductivity.empty()) conductivity = evaluate(record->conductivity);
        if (!(conductivity > 0.0)) {
            // Eucken-type estimate from the viscosity and the heat capacity; 8314.51 is R in
            // J/(kmol K), giving microwatts/(cm K) from micropoise.
            const double cp = gas->mixture_state.eval(t).cp;
            // The viscosity may be fitted or estimated, so it must be settled first. At cp = 2.5
            // R, a monatomic gas, the second term vanishes and 0.00375 remains.
            conductivity = viscosity * 8314.51 * (0.00375 + 0.00132 * (cp / thermo::R - 2.5)) / m;
        }

        components.push_back(Component{entry.name, entry.moles, m, viscosity, conductivity, &match});
        total_moles += entry.moles;
        gas_mass += entry.moles * m;
    }
    if (!(total_moles > 0.0) || components.empty()) return std::nullopt;
    for (Component& component : components) component.mole_fraction /= total_moles;

    double viscosity_sum = 0.0;
    double conductivity_sum = 0.0;
    for (std::size_t i_index = 0; i_index < components.size(); ++i_index) {
        const Component& i = components[i_index];
        // The gas's own term has weight 1, so a lone gas has d = e = 1 and keeps its own viscosity
        // and conductivity.
        double d = i.mole_fraction;
        double e = i.mole_fraction;
        for (std::size_t j_index = 0; j_index < components.size(); ++j_index) {
            if (i_index == j_index) continue;
            const Component& j = components[j_index];
            const double r = 2.0 * j.mol_weight / (i.mol_weight + j.mol_weight);
            double phi = 0.0;
            const TransRecord* pair = GasMatches::pair(*i.match, *j.match);
            // A pair's viscosity fit serves both orders of the two gases; phi still differs
            // between them through i.viscosity and r. This evaluation can also set `extrapolated`.
            const double interaction = pair && !pair->viscosity.empty() ? evaluate(pair->viscosity) : 0.0;
            if (interaction > 0.0) {
                phi = i.viscosity / interaction * r;
            } else {
                // Without pair data phi comes from the two viscosities and weights. For equal
                // gases root is 2 and r is 1, so phi is 1 and mixing changes nothing.
                const double root =
                    1.0 + std::sqrt(i.viscosity / j.viscosity) * std::pow(j.mol_weight / i.mol_weight, 0.25);
                phi = std::sqrt(r) * root * root / 4.0;
            }
            const double weight_sum = i.mol_weight + j.mol_weight;
            // Adjusts phi for conductivity when weights differ: equal weights give 1, i = 2 with j
            // = 44 gives about 1.20, and i = 44 with j = 2 about 3.09.
            const double psi = 1.0 + 2.41 * (i.mol_weight - j.mol_weight) * (i.mol_weight - 0.142 * j.mol_weight) /
                                         (weight_sum * weight_sum);
            d += phi * j.mole_fraction;
            e += psi * phi * j.mole_fraction;
        }
        if (d > 0.0) viscosity_sum += i.mole_fraction * i.viscosity / d;
        if (e > 0.0) conductivity_sum += i.mole_fraction * i.conductivity / e;
    }

    Transport result;
    result.viscosity_mp = viscosity_sum * 0.001;
    result.conductivity_mw = conductivity_sum * 0.001;
    result.gas_mass_g = gas_mass;
    result.gas_mol_weight = gas_mass / total_moles;
    // Molar calories over g/mol give cal/(g K), then J/(kg K). The weight is that of the gases
    // kept above.
    result.cp_gas_j_kg_k = state.cp_gas_molar / result.gas_mol_weight * constants::J_PER_CAL * 1000.0;
    // Millipoise to Pa s and mW/(cm K) to W/(m K).
    const double conductivity_si = result.conductivity_mw * 0.1;
    // For example 0.9 millipoise, 2000 J/(kg K) and 3 mW/(cm K) give 0.00009 * 2000 / 0.3 = 0.6.
    // Zero stands for no conductivity.
    result.prandtl =
        conductivity_si > 0.0 ? result.viscosity_mp * 0.0001 * result.cp_gas_j_kg_k / conductivity_si : 0.0;
    result.coverage = covered_moles / total_moles;
    // Largest amounts first, so the five names reported are those that weigh most; equal amounts
    // keep their composition order.
    std::stable_sort(estimates.begin(), estimates.end(),
                     [](const auto& left, const auto& right) { return left.second > right.second; });
    for (std::size_t k = 0; k < estimates.size() && k < 5; ++k) result.estimated.emplace_back(estimates[k].first);
    result.extrapolated = evaluate.extrapolated;
    return result;
}

}  // namespace tavix_core::transport
