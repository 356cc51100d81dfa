#include "tavix_core/appearance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "tavix_core/elements.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_core/performance.hpp"

namespace tavix_core::appearance {

namespace {

using performance::StateResult;
using species::Species;

struct Rows {
    std::size_t hydrogen, carbon, oxygen, fluorine, chlorine;
    std::array<std::size_t, COLOUR_ELEMENTS.size()> colour;
    // Element rows of each EMITTER_TABLE formula, entry for entry.
    std::array<std::array<std::size_t, EmitterRow::MAX_ATOMS>, EMITTER_TABLE.size()> emitter;
};

std::size_t row_of(std::string_view symbol) {
    const auto row = elements::lookup(symbol);
    if (!row) throw ProgramFault("element " + std::string(symbol) + " is not in the element table");
    return *row;
}

const Rows& rows() {
    static const Rows resolved = [] {
        Rows out{};
        out.hydrogen = row_of("H");
        out.carbon = row_of("C");
        out.oxygen = row_of("O");
        out.fluorine = row_of("F");
        out.chlorine = row_of("CL");
        for (std::size_t i = 0; i < COLOUR_ELEMENTS.size(); ++i) out.colour[i] = row_of(COLOUR_ELEMENTS[i]);
        for (std::size_t r = 0; r < EMITTER_TABLE.size(); ++r) {
            const auto formula = EMITTER_TABLE[r].formula();
            for (std::size_t a = 0; a < formula.size(); ++a) out.emitter[r][a] = row_of(formula[a].symbol);
        }
        return out;
    }();
    return resolved;
}

// The count of the first formula entry for `row`; nothing when the formula lacks the element.
std::optional<double> count_of(const Species& species, std::size_t row) {
    for (const auto& [entry_row, count] : species.formula) {
        if (entry_row == row) return count;
    }
    return std::nullopt;
}

bool has_exactly(const Species& species, std::size_t row, double count) {
    const auto found = count_of(species, row);
    return found && *found == count;
}

const Species* find_species(std::span<const Species* const> species, const performance::SpeciesAmount& entry) {
    for (const Species* candidate : species) {
        if (candidate->name == entry.name && candidate->condensed() == entry.condensed) return candidate;
    }
    return nullptr;
}

bool is_soot(const Species& species, const Rows& rows) {
    return species.charge == 0 && species.formula.size() == 1 && species.formula[0].first == rows.carbon &&
           species.formula[0].second == 1.0;
}

bool holds_colour_element(const Species& species, const Rows& rows) {
    return std::any_of(rows.colour.begin(), rows.colour.end(), [&](std::size_t row) {
        const auto count = count_of(species, row);
        return count && *count > 0.0;
    });
}

// The gas's share of a halide acid or of water, or nothing when it is none of them.
double* gas_bucket(const Species& species, const Rows& rows, Appearance& out) {
    if (species.charge != 0 || species.formula.size() != 2) return nullptr;
    if (has_exactly(species, rows.hydrogen, 1) && has_exactly(species, rows.chlorine, 1)) return &out.hcl_wt;
    if (has_exactly(species, rows.hydrogen, 1) && has_exactly(species, rows.fluorine, 1)) return &out.hf_wt;
    if (has_exactly(species, rows.hydrogen, 2) && has_exactly(species, rows.oxygen, 1)) return &out.h2o_wt;
    return nullptr;
}

void add_mass_percentages(std::span<const Species* const> species, const StateResult& exhaust, bool use_legacy_weights,
                          double total_mass_g, const Rows& rows, Appearance& out) {
    for (const performance::SpeciesAmount& entry : exhaust.composition) {
        const Species* found = find_species(species, entry);
        if (found == nullptr) continue;
        // Amounts are for the whole recipe, so this is also a percentage of the exhaust's mass.
        const double percent = entry.moles * 100.0 * molecular_weight(*found, use_legacy_weights) / total_mass_g;
        if (entry.condensed) {
            out.condensed_wt += percent;
            if (is_soot(*found, rows)) {
                out.soot_wt += percent;
            } else if (!holds_colour_element(*found, rows)) {
                out.glow_wt += percent;
            }
            if (percent >= 0.005) out.condensed.emplace_back(found->name, percent);
        } else if (double* bucket = gas_bucket(*found, rows, out)) {
            *bucket += percent;
        }
    }
    std::stable_sort(out.condensed.begin(), out.condensed.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

const EmitterRow* emitter_row(const Species& species, const Rows& rows) {
    for (std::size_t r = 0; r < EMITTER_TABLE.size(); ++r) {
        const auto formula = EMITTER_TABLE[r].formula();
        if (species.formula.size() != formula.size()) continue;
        bool matches = true;
        for (std::size_t a = 0; a < formula.size() && matches; ++a)
            matches = has_exactly(species, rows.emitter[r][a], formula[a].count);
        if (matches) return &EMITTER_TABLE[r];
    }
    return nullptr;
}

// Moles of the gas `name` per million moles of gas in `state`.
double gas_ppm(const StateResult& state, const std::string& name) {
    if (!(state.gas_moles > 0.0)) return 0.0;
    for (const performance::SpeciesAmount& entry : state.composition) {
        if (!entry.condensed && entry.name == name) return entry.moles * 1e6 / state.gas_moles;
    }
    return 0.0;
}

double strength(const Emitter& emitter) {
    return std::fmax(emitter.chamber_ppm, emitter.exhaust_ppm);  // a NaN side is ignored
}

void add_emitters(std::span<const Species* const> species, const StateResult& chamber, const StateResult& exhaust,
                  const Rows& rows, Appearance& out) {
    for (const Species* candidate : species) {
        if (candidate->condensed() || candidate->charge != 0) continue;
        const EmitterRow* row = emitter_row(*candidate, rows);
        if (row == nullptr) continue;
        Emitter emitter{candidate->name, std::string(row->element), std::string(row->color),
                        gas_ppm(chamber, candidate->name), gas_ppm(exhaust, candidate->name)};
        if (strength(emitter) >= 0.1) out.emitters.push_back(std::move(emitter));
    }
    std::stable_sort(out.emitters.begin(), out.emitters.end(),
                     [](const Emitter& a, const Emitter& b) { return strength(a) > strength(b); });
}

SmokeClass smoke_class(const Appearance& appearance) {
    if (appearance.condensed_wt >= 2.0) return SmokeClass::Smoky;
    if (appearance.hcl_wt + appearance.hf_wt >= 1.0) return SmokeClass::ReducedSmoke;
    return SmokeClass::MinimumSmoke;
}

}  // namespace

std::string_view smoke_name(SmokeClass smoke) {
    constexpr std::array<std::string_view, 3> SMOKE_NAMES = {"Smoky", "ReducedSmoke", "MinimumSmoke"};
    return SMOKE_NAMES.at(static_cast<std::size_t>(smoke));
}

Appearance describe(std::span<const species::Species* const> species, const StateResult& chamber,
                    const StateResult& exhaust, bool use_legacy_weights, double total_mass_g) {
    Appearance out;
    if (!(total_mass_g > 0.0)) return out;
    const Rows& table_rows = rows();
    add_mass_percentages(species, exhaust, use_legacy_weights, total_mass_g, table_rows, out);
    add_emitters(species, chamber, exhaust, table_rows, out);
    out.smoke = smoke_class(out);
    return out;
}

}  // namespace tavix_core::appearance
