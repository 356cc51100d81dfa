/*
 * Runs one rocket-performance solve and turns its outcome into text for the user. run_solve checks
 * the pressures, fills in the fixed reactant conditions, picks the species set with species_for
 * and calls the engine. A failure leaves through error_text, which builds on solve_error_text; a
 * success must pass usable before its coded warnings are worded by warning_text and added to the
 * result. Bad pressures, engine errors and exceptions from the solve come back as messages, while
 * a species or transport table that fails to build throws through to the caller.
 */
#include "app/formulation/solve.hpp"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/janinput.hpp"
#include "tavix_data/trans.hpp"

namespace ombrel_lib {
namespace {

namespace performance = tavix_core::performance;
using performance::SolveResult;
using tavix_core::equilibrium::SolveError;
using tavix_core::performance::Warning;
using tavix_core::performance::WarningCode;
using tavix_core::text::fixed;

// Whether any species of the set holds the element of `symbol`.
bool holds_element(const tavix_core::species::SpeciesSet& set, std::string_view symbol) {
    // The symbol is resolved to its table row once, so the scan compares row numbers instead of
    // text. A symbol the table does not know answers false.
    const auto row = tavix_core::elements::lookup(symbol);
    if (!row) return false;
    for (const auto& species : set) {
        for (const auto& [element, count] : species.formula) {
            // An entry with a zero count does not make the species a holder of the element.
            if (element == *row && count != 0.0) return true;
        }
    }
    return false;
}

// The engine's error in the user's words; an element the legacy set lacks points to the set that has it.
std::string error_text(const tavix_core::equilibrium::SolveError& error, std::string_view database) {
    std::string text = solve_error_text(error);
    // All three conditions are needed: the hint would mislead if the CEA set were already in use,
    // or if it lacked the element too. The scan runs last, so other errors never pay for it.
    if (error.kind == tavix_core::equilibrium::SolveError::Kind::MissingElement && database == LEGACY_DATABASE &&
        holds_element(tavix_data::cea_species(), error.symbol)) {
        // Opens with a full stop because the missing-element text from solve_error_text ends
        // without one.
        text += ". The legacy set has no products of " + error.symbol + "; choose the NASA CEA set.";
    }
    return text;
}

}  // namespace

std::string solve_error_text(const SolveError& error) {
    switch (error.kind) {
        case SolveError::Kind::MissingElement:
            return "no combustion-product species contains element " + error.symbol;
        case SolveError::Kind::NoBasis:
            return "cannot find an independent basis";
        case SolveError::Kind::NoGas:
            // LEAST_GAS_SHARE is a fraction, so it is multiplied by 100 to read as a percentage:
            // 0.5 would show as 50.
            return "This mixture does not burn to a gas: at " + fixed(error.t_k, 0) + " K less than " +
                   tavix_core::text::shortest(performance::LEAST_GAS_SHARE * 100.0) +
                   " % of its products by mass is gas, and a nozzle needs gas to drive it.";
        case SolveError::Kind::ColderThanData:
            return "This mixture does not burn: even at " + fixed(error.t_k, 0) +
                   " K its products would hold more energy than its ingredients. Check the heats of formation.";
        case SolveError::Kind::HotterThanData:
            return "This mixture would burn hotter than " + fixed(error.t_k, 0) +
                   " K, beyond the product data. Check the heats of formation.";
    }
    // Each case returns, so this is reached only by a kind without a case; a new kind needs its
    // wording added above.
    throw tavix_core::ProgramFault("unknown solve error");
}

namespace {

// Names are written to follow "At the " in the BelowDataRange warning, hence lower case and no
// article.
std::string station_name(performance::Station station) {
    switch (station) {
        case performance::Station::Chamber:
            return "chamber";
        case performance::Station::Throat:
            return "throat";
        case performance::Station::Exit:
            return "nozzle exit";
        case performance::Station::FrozenExit:
            return "nozzle exit of frozen flow";
    }
    throw tavix_core::ProgramFault("unknown station");
}

}  // namespace

std::string warning_text(const Warning& warning) {
    switch (warning.code) {
        case WarningCode::ChamberUnsettled:
            return "Chamber temperature did not converge; results are unreliable.";
        case WarningCode::FrozenUnsettled:
            return "Frozen expansion did not converge.";
        case WarningCode::ThroatFrozenUnsettled:
            return "Expansion frozen at the throat did not converge.";
        case WarningCode::ShiftingUnsettled:
            return "Shifting expansion did not converge.";
        case WarningCode::SeaLevelSeparation:
            // The warning carries both pressures in atmospheres; they are multiplied back to psi,
            // the unit run_solve takes its pressures in.
            return "Fired at sea level, this nozzle's flow would separate from the wall: the exit pressure, " +
                   fixed(warning.value * tavix_core::constants::PSI_PER_ATM, 1) + " psi, is below the " +
                   fixed(warning.limit * tavix_core::constants::PSI_PER_ATM, 1) +
                   " psi at which the Schmucker criterion puts separation. That is fine for a motor that only fires "
                   "at altitude.";
        case WarningCode::DensityUnknown:
            return "One or more ingredients have no density; density values are not meaningful.";
        case WarningCode::Bismuth:
            return "Bismuth product data comes from older compilations and is extrapolated at chamber temperature; "
                   "treat these results as less certain than usual.";
        case WarningCode::ExponentAtMostOne:
            return "The shifting expansion's isentropic exponent comes out at " + fixed(warning.value, 3) +
                   ", at or below 1, which no ideal gas gives (condensed products evaporating as the pressure "
                   "falls do): treat the nozzle figures as less certain than usual.";
        case WarningCode::ThrustBeyondIdeal:
            return "The shifting thrust coefficient, " + fixed(warning.value, 3) + ", is above the " +
                   fixed(warning.limit, 3) +
                   " an ideal nozzle gives at this expansion's exponent and pressure ratio: treat the nozzle "
                   "figures as less certain than usual.";
        case WarningCode::BelowDataRange: {
            // The species arrive as one string, and a comma followed by a space marks more than
            // one name. "A, B" gives "lie", "their data (up to ...)", while "A" gives "lies", "its
            // data (...)". A change to that separator would break the grammar here.
            const bool several = warning.species.find(", ") != std::string::npos;
            return "At the " + station_name(warning.station) + ", " + fixed(warning.value, 0) + " K, " +
                   warning.species + (several ? " lie" : " lies") + " more than " +
                   fixed(performance::BELOW_DATA_ALLOWANCE_K, 0) + " K below the lowest temperature of " +
                   (several ? "their data (up to " : "its data (") + fixed(warning.limit, 0) +
                   " K): " + (several ? "their" : "its") +
                   " properties there are extrapolated; treat the figures as less certain than usual.";
        }
    }
    throw tavix_core::ProgramFault("unknown solve warning");
}

const tavix_core::species::SpeciesSet& species_for(std::string_view database) {
    // Any other text, even an empty or misspelt one, selects the CEA set without an error.
    return database == LEGACY_DATABASE ? tavix_data::legacy_species() : tavix_data::cea_species();
}

bool usable(const SolveResult& result) {
    const double isp = result.shifting.isp_s;
    // The finite test on Isp also refuses infinity, which would pass the comparison with zero.
    return std::isfinite(isp) && isp > 0.0 && std::isfinite(result.chamber.t_k) &&
           std::isfinite(result.shifting.cstar_ft_s);
}

tavix_core::Result<SolveResult> run_solve(std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> items,
                                          std::string_view database, bool allow_ions, double chamber_psi,
                                          double exit_psi) {
    // Minus zero fails `> 0.0` as zero does.
    if (!(std::isfinite(chamber_psi) && chamber_psi > 0.0 && std::isfinite(exit_psi) && exit_psi > 0.0)) {
        return tavix_core::fail("Pressures must be positive numbers.");
    }
    // Equal pressures are refused too, since they leave no expansion. Both values are known to be
    // finite by now.
    if (!(exit_psi < chamber_psi)) return tavix_core::fail("Exit pressure must be below chamber pressure.");

    tavix_core::ingredient::Formulation formulation;
    formulation.items = std::move(items);
    formulation.initial_t_k = 298.0;
    formulation.cp_a = 0.3;
    formulation.cp_b = 0.0;
    formulation.cp_c = 0.0;
    performance::Conditions conditions;
    // The engine works in atmospheres: 1000 psi becomes about 68 atm.
    conditions.chamber_atm = chamber_psi / tavix_core::constants::PSI_PER_ATM;
    conditions.exit_atm = exit_psi / tavix_core::constants::PSI_PER_ATM;
    conditions.density_exponent = 1.0;
    conditions.allow_ions = allow_ions;
    conditions.use_legacy_weights = false;

    // A compiled-in table that does not build is a program fault for the caller, not this recipe's failure.
    const auto& species = species_for(database);
    // Fetched before the try block, like the species set; inside it, the handlers would turn a
    // table fault into an ordinary solver message.
    const auto& transport = tavix_data::transport_data();
    // Declared outside the try block so the outcome outlives it, and optional because there is
    // nothing to hold until the engine returns. Both handlers return, so it holds a value from
    // there on.
    std::optional<tavix_core::Result<performance::Solution, tavix_core::equilibrium::SolveError>> solved;
    try {
        solved.emplace(performance::solve_with(species, transport, formulation, conditions));
    } catch (const std::exception& fault) {
        // The technical detail goes to standard error only; the user gets the general sentence.
        std::fprintf(stderr, "ombrel: the solve failed: %s\n", fault.what());
        return tavix_core::fail("The solver failed on this formulation.");
    } catch (...) {
        // Something thrown that is not a std::exception has no text to log.
        return tavix_core::fail("The solver failed on this formulation.");
    }
    if (!*solved) return tavix_core::fail(error_text(solved->error(), database));
    performance::Solution& solution = **solved;
    // The engine can return without an error and still carry figures that are not finite, so
    // success alone is not enough.
    if (!usable(solution.result)) {
        return tavix_core::fail("The solver did not reach a valid solution for this formulation.");
    }
    // Must come before the result is moved out below. The texts keep the engine's order.
    for (const Warning& warning : solution.warnings) solution.result.warnings.push_back(warning_text(warning));
    // `solution` is a reference into the optional, so without the move the result would be copied.
    return std::move(solution.result);
}

}  // namespace ombrel_lib
