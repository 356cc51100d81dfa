/*
 * Supplies the engine tests with species sets, ingredients, recipes and a short way to run a
 * solve. Ingredients are built from element symbols, joined with amounts into a formulation, and
 * passed with pressures in psi to the solver. Three functions wrap the solve, each on top of the
 * one before: solve hands back the Result, solution throws on failure, and solved keeps only the
 * result record. Unknown names and failed solves throw std::runtime_error, which ends the calling
 * test with a message.
 */
#pragma once
// Product species and ingredients for the engine tests.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/species.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/janinput.hpp"
#include "tavix_data/trans.hpp"

namespace fixture {

using tavix_core::performance::SolveResult;
using tavix_core::species::Species;
using tavix_core::species::SpeciesSet;

// The CEA species set the program solves with.
inline const SpeciesSet& cea() {
    return tavix_data::cea_species();
}

// The legacy species set.
inline const SpeciesSet& legacy() {
    return tavix_data::legacy_species();
}

// The transport table every solve is given.
inline const tavix_core::transport::TransportDb& transport() {
    return tavix_data::transport_data();
}

// The named species of the CEA set in a set of their own; an unknown name fails the test.
inline SpeciesSet species_named(std::initializer_list<std::string_view> names) {
    // Species are copied, so the shared CEA set is left as it was. A name given twice is added
    // twice. The finished set need not keep the order of the names, because SpeciesSet puts gases
    // first.
    std::vector<Species> chosen;
    for (const std::string_view name : names) {
        bool found = false;
        for (const Species& s : cea()) {
            if (s.name == name) {
                chosen.push_back(s);
                found = true;
                // The first species with the name is taken, and any later one of the same name is
                // ignored.
                break;
            }
        }
        if (!found) throw std::runtime_error("the CEA set has no species " + std::string(name));
    }
    return SpeciesSet(std::move(chosen));
}

// An ingredient from element symbols and counts.
inline tavix_core::ingredient::Ingredient ingredient(std::string name,
                                                     std::initializer_list<std::pair<std::string_view, double>> formula,
                                                     double dhf_cal_g, double density_g_cc) {
    tavix_core::ingredient::Ingredient out;
    out.name = std::move(name);
    for (const auto& [symbol, count] : formula) {
        // Symbols must be spelled as the element table has them; the recipes here use capitals,
        // such as CL and MG. The formula stores the table's row and not the symbol, so an unknown
        // symbol has to stop here.
        const auto row = tavix_core::elements::lookup(symbol);
        if (!row) throw std::runtime_error("no element " + std::string(symbol));
        out.formula.emplace_back(*row, count);
    }
    out.dhf_cal_g = dhf_cal_g;
    out.density_g_cc = density_g_cc;
    return out;
}

inline tavix_core::ingredient::Ingredient potassium_nitrate() {
    // The two numbers after the formula are the heat of formation in cal/g and the density in
    // g/cc, as in each ingredient below. Both are plain doubles, so swapping them would still
    // compile.
    return ingredient("POTASSIUM NITRATE", {{"K", 1}, {"N", 1}, {"O", 3}}, -1167.0, 2.109);
}
inline tavix_core::ingredient::Ingredient sorbitol() {
    return ingredient("SORBITOL", {{"C", 6}, {"H", 14}, {"O", 6}}, -1776.0, 1.489);
}
inline tavix_core::ingredient::Ingredient ammonium_perchlorate() {
    return ingredient("AMMONIUM PERCHLORATE", {{"CL", 1}, {"H", 4}, {"N", 1}, {"O", 4}}, -602.0, 1.95);
}
inline tavix_core::ingredient::Ingredient htpb() {
    // The counts describe a large piece of polymer, but only their ratio and the heat per gram
    // matter per unit of mass: 981 H to 654 C is 1.5 H for each C.
    return ingredient("HTPB R45", {{"H", 981}, {"C", 654}, {"O", 6}}, 5.0, 0.93);
}
inline tavix_core::ingredient::Ingredient aluminium() {
    // A pure element in its ordinary form has a heat of formation of zero, which is why the
    // metals, carbon and sulfur here carry 0.0.
    return ingredient("ALUMINUM", {{"AL", 1}}, 0.0, 2.7);
}

inline tavix_core::ingredient::Ingredient potassium_perchlorate() {
    return ingredient("POTASSIUM PERCHLORATE", {{"K", 1}, {"CL", 1}, {"O", 4}}, -746.5, 2.52);
}
inline tavix_core::ingredient::Ingredient magnesium() {
    return ingredient("MAGNESIUM", {{"MG", 1}}, 0.0, 1.74);
}
inline tavix_core::ingredient::Ingredient ptfe() {
    return ingredient("PTFE", {{"C", 2}, {"F", 4}}, -1934.7, 2.2);
}
inline tavix_core::ingredient::Ingredient viton() {
    // Counts need not be whole, so a polymer can be given by an average unit.
    return ingredient("VITON", {{"C", 5}, {"H", 3.5}, {"F", 6.5}}, -1900.0, 1.8);
}

inline tavix_core::ingredient::Formulation recipe(
    std::initializer_list<std::pair<tavix_core::ingredient::Ingredient, double>> items) {
    tavix_core::ingredient::Formulation formulation;
    // Elements of an initializer list are const and can only be copied. Amounts are stored as
    // given: nothing here scales them to 100 or merges two entries of the same ingredient.
    for (const auto& item : items) formulation.items.push_back(item);
    return formulation;
}

// The recipes NASA CEA was run on for the acceptance figures.
inline tavix_core::ingredient::Formulation knsb() {
    return recipe({{potassium_nitrate(), 65.0}, {sorbitol(), 35.0}});
}
inline tavix_core::ingredient::Formulation ap_htpb_al() {
    return recipe({{ammonium_perchlorate(), 68.0}, {htpb(), 20.0}, {aluminium(), 12.0}});
}
inline tavix_core::ingredient::Formulation lox_lh2() {
    // The amounts give an oxygen to hydrogen mass ratio of 85.71 / 14.29, about 6.
    return recipe({{ingredient("LIQUID OXYGEN", {{"O", 2}}, -97.0, 1.141), 85.71},
                   {ingredient("LIQUID HYDROGEN", {{"H", 2}}, -1068.0, 0.071), 14.29}});
}

// The magnesium, PTFE and Viton flares, by grams.
inline tavix_core::ingredient::Formulation mg_ptfe_viton(double magnesium_g, double ptfe_g, double viton_g) {
    // The grams may add up to any total, unlike the other recipes here, whose amounts add up to
    // 100.
    return recipe({{magnesium(), magnesium_g}, {ptfe(), ptfe_g}, {viton(), viton_g}});
}
inline tavix_core::ingredient::Formulation kp_htpb() {
    // This binder is not the one htpb() gives: it has nitrogen in its formula and a heat of
    // formation of 12 cal/g instead of 5. Replacing one with the other would change the results of
    // the tests that use this recipe.
    const auto binder = ingredient("HTPB", {{"C", 7.075}, {"H", 10.65}, {"O", 0.223}, {"N", 0.063}}, 12.0, 0.93);
    return recipe({{potassium_perchlorate(), 68.0}, {binder, 32.0}});
}
inline tavix_core::ingredient::Formulation sorbitol_rp1() {
    return recipe({{sorbitol(), 90.842}, {ingredient("RP-1", {{"C", 1}, {"H", 1.95}}, -422.7, 0.81), 9.158}});
}
inline tavix_core::ingredient::Formulation carbon_sucrose_sulfur() {
    return recipe({{ingredient("CARBON", {{"C", 1}}, 0.0, 2.0), 30.89},
                   {ingredient("SUCROSE", {{"C", 12}, {"H", 22}, {"O", 11}}, -1554.0, 1.587), 15.279},
                   {ingredient("SULFUR", {{"S", 1}}, 0.0, 2.07), 53.831}});
}
inline tavix_core::ingredient::Formulation zinc_sulfur() {
    return recipe(
        {{ingredient("ZINC", {{"ZN", 1}}, 0.0, 7.14), 50.0}, {ingredient("SULFUR", {{"S", 1}}, 0.0, 2.07), 50.0}});
}

inline tavix_core::performance::Conditions psi(double chamber_psi, double exit_psi) {
    tavix_core::performance::Conditions conditions;
    // Conditions hold atmospheres, so 1000 psi becomes about 68 atm and 14.7 psi about 1 atm. The
    // other conditions keep their defaults.
    conditions.chamber_atm = chamber_psi / tavix_core::constants::PSI_PER_ATM;
    conditions.exit_atm = exit_psi / tavix_core::constants::PSI_PER_ATM;
    return conditions;
}

// The whole solve of a recipe on a species set, as the engine answers it.
inline tavix_core::Result<tavix_core::performance::Solution, tavix_core::equilibrium::SolveError> solve(
    const SpeciesSet& species, const tavix_core::ingredient::Formulation& formulation,
    const tavix_core::performance::Conditions& conditions = psi(1000, 14.7)) {
    // The error is passed on untouched, so a test that expects a failed solve should call this
    // function and not the two below.
    return tavix_core::performance::solve_with(species, transport(), formulation, conditions);
}

// The whole solve of a recipe on the CEA set; a SolveError fails the test.
inline tavix_core::performance::Solution solution(const tavix_core::ingredient::Formulation& formulation,
                                                  const tavix_core::performance::Conditions& conditions = psi(1000,
                                                                                                              14.7)) {
    auto result = solve(cea(), formulation, conditions);
    if (!result)
        throw std::runtime_error("the solve failed, kind " + std::to_string(static_cast<int>(result.error().kind)));
    // Reached only with a successful result, whose solution is moved out instead of copied.
    return std::move(*result);
}

// Its result record.
inline SolveResult solved(const tavix_core::ingredient::Formulation& formulation,
                          const tavix_core::performance::Conditions& conditions = psi(1000, 14.7)) {
    // Returned by value, so the record outlives the temporary solution it is taken from.
    return solution(formulation, conditions).result;
}

}  // namespace fixture
