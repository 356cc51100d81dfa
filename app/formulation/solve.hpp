#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/equilibrium.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/result.hpp"
#include "tavix_core/species.hpp"

// Every solve of the program goes through run_solve: the Formulation view's, each study point's and the
// data sheet's, so they are all checked, run and worded alike.
namespace ombrel_lib {

// The database text that picks the legacy product species; compared exactly, so "Legacy" is the CEA set.
inline constexpr std::string_view LEGACY_DATABASE = "legacy";

// The product-species set a database text names, built on its first use.
const tavix_core::species::SpeciesSet& species_for(std::string_view database);

// A solve error as the user reads it: "no combustion-product species contains element CL", "cannot find
// an independent basis", "This mixture does not burn to a gas: ...", ...
std::string solve_error_text(const tavix_core::equilibrium::SolveError& error);

// A solve's warning as the user reads it.
std::string warning_text(const tavix_core::performance::Warning& warning);

// Whether a result is a solution the user can be shown: a finite chamber temperature, a finite shifting
// c* and a finite shifting Isp above 0. The other figures may be missing (null in the reply).
bool usable(const tavix_core::performance::SolveResult& result);

// One solve at pressures in psi: the pressures checked, the reactants at 298 K with cp 0.3 cal/(g K), the
// density exponent 1, and every failure as the text the user sees ("Pressures must be positive numbers.",
// "Exit pressure must be below chamber pressure.", the engine's own error worded by solve_error_text,
// "The solver failed on this formulation." for a fault inside the engine, "The solver did not reach a valid solution
// for this formulation." for a result that is not usable), and the result's warnings worded by warning_text. `items`
// are the resolved recipe lines, (ingredient, grams) with every weight finite and above 0; they are taken over and
// released on every path. A species or transport table that does not build is a tavix_core::ProgramFault, thrown.
tavix_core::Result<tavix_core::performance::SolveResult> run_solve(
    std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> items, std::string_view database,
    bool allow_ions, double chamber_psi, double exit_psi);

}  // namespace ombrel_lib
