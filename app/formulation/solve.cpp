#include "app/formulation/solve.hpp"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "tavix_core/elements.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/janinput.hpp"
#include "tavix_data/trans.hpp"

namespace ombrel_lib {
namespace {

namespace performance = tavix_core::performance;
using performance::SolveResult;

// Whether any species of the set holds the element of `symbol`.
bool holds_element(const tavix_core::species::SpeciesSet& set, std::string_view symbol) {
    const auto row = tavix_core::elements::lookup(symbol);
    if (!row) return false;
    for (const auto& species : set) {
        for (const auto& [element, count] : species.formula) {
            if (element == *row && count != 0.0) return true;
        }
    }
    return false;
}

// The engine's error in the user's words; an element the legacy set lacks points to the set that has it.
std::string error_text(const tavix_core::equilibrium::SolveError& error, std::string_view database) {
    std::string text = tavix_core::equilibrium::to_text(error);
    if (error.kind == tavix_core::equilibrium::SolveError::Kind::MissingElement && database == LEGACY_DATABASE &&
        holds_element(tavix_data::cea_species(), error.symbol)) {
        text += ". The legacy set has no products of " + error.symbol + "; choose the NASA CEA set.";
    }
    return text;
}

}  // namespace

const tavix_core::species::SpeciesSet& species_for(std::string_view database) {
    return database == LEGACY_DATABASE ? tavix_data::legacy_species() : tavix_data::cea_species();
}

bool usable(const SolveResult& result) {
    const double isp = result.shifting.isp_s;
    return std::isfinite(isp) && isp > 0.0 && std::isfinite(result.chamber.t_k) &&
           std::isfinite(result.shifting.cstar_ft_s);
}

std::variant<SolveResult, std::string> run_solve(
    std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> items, std::string_view database,
    bool allow_ions, double chamber_psi, double exit_psi) {
    // Minus zero fails `> 0.0` as zero does.
    if (!(std::isfinite(chamber_psi) && chamber_psi > 0.0 && std::isfinite(exit_psi) && exit_psi > 0.0)) {
        return std::string("Pressures must be positive numbers.");
    }
    if (!(exit_psi < chamber_psi)) return std::string("Exit pressure must be below chamber pressure.");

    tavix_core::ingredient::Formulation formulation;
    formulation.items = std::move(items);
    formulation.initial_t_k = 298.0;
    formulation.cp_a = 0.3;
    formulation.cp_b = 0.0;
    formulation.cp_c = 0.0;
    performance::Conditions conditions;
    conditions.chamber_atm = chamber_psi / performance::PSI_PER_ATM;
    conditions.exit_atm = exit_psi / performance::PSI_PER_ATM;
    conditions.density_exponent = 1.0;
    conditions.allow_ions = allow_ions;
    conditions.use_legacy_weights = false;

    // A compiled-in table that does not build is a program fault for the caller, not this recipe's failure.
    const auto& species = species_for(database);
    // Every solve reads the shared transport table, published when it is built.
    tavix_data::transport_data();
    std::optional<tavix_core::equilibrium::Result<SolveResult>> solved;
    try {
        solved.emplace(performance::solve_with(species, formulation, conditions));
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "ombrel: the solve failed: %s\n", fault.what());
        return std::string("The solver failed on this formulation.");
    } catch (...) {
        return std::string("The solver failed on this formulation.");
    }
    if (!*solved) return error_text(solved->error(), database);
    if (!usable(**solved)) return std::string("The solver did not reach a valid solution for this formulation.");
    return std::move(**solved);
}

}  // namespace ombrel_lib
