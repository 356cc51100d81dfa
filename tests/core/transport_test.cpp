/*
 * Checks the viscosity, frozen conductivity and Prandtl number computed for gas mixtures, from
 * single gases up to a whole rocket solve. Most tests build a list of species pointers and a
 * composition by name, pass both through one helper that wraps them in a state, and compare the
 * optional result with published or independently worked figures. Hand-made databases of constant
 * fits isolate the choice of fit, the estimate for gases without a record and the use of pair
 * interactions. Other tests look up records directly, because a wrong match between names
 * differing in letter case would silently give one gas another's properties. The last ones read
 * the results of a full solve and the JSON form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/species_fixture.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/species.hpp"
#include "tavix_core/text.hpp"
#include "tavix_core/transport.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/trans.hpp"

namespace {

using tavix_core::species::Phase;
using tavix_core::species::Species;
using GasAmount = tavix_core::performance::SpeciesAmount;
using tavix_core::transport::TransFit;
using tavix_core::transport::Transport;
using tavix_core::transport::TransportDb;
using tavix_core::transport::TransRecord;

// The symbol must be in the element table, since the optional returned by the lookup is
// dereferenced directly. The tests pass symbols in capitals, such as "XE" or "CL".
std::size_t row(std::string_view symbol) {
    return *tavix_core::elements::lookup(symbol);
}

// A gas of constant heat capacity cp = cp_over_r x R.
Species gas(std::string name, std::vector<std::pair<std::string_view, double>> formula, double cp_over_r = 2.5) {
    // Formula symbols become element rows here, so a species named Co with formula CO is one
    // cobalt atom, while C and O given separately make carbon monoxide. The matching tests depend
    // on that difference.
    Species species;
    species.name = std::move(name);
    for (const auto& [symbol, count] : formula) species.formula.emplace_back(row(symbol), count);
    // In the nine-coefficient NASA form the third coefficient is the term of cp/R that does not
    // vary with temperature, so the zeros around it make cp constant. The default of 2.5 is the
    // value for a monatomic ideal gas.
    species.mixture_state.intervals.push_back(
        {tavix_core::thermo::ThermoFit::cea({0, 0, cp_over_r, 0, 0, 0, 0, 0, 0}), 200.0, 20000.0});
    return species;
}

// The pointers refer into the caller's vector, which must outlive them and must not grow while
// they are in use. The tests therefore keep the species in a named local vector.
std::vector<const Species*> pointers(const std::vector<Species>& species) {
    std::vector<const Species*> out;
    for (const Species& s : species) out.push_back(&s);
    return out;
}

// Takes the whole set with no filter on phase, despite the name.
std::vector<const Species*> cea_gases() {
    std::vector<const Species*> out;
    for (const Species& s : tavix_data::cea_species()) out.push_back(&s);
    return out;
}

// Fills just the three state members set below and leaves the others at their defaults. The heat
// capacity is in cal/(mol K), and the result is empty when no property can be given.
std::optional<Transport> transport_of(const std::vector<const Species*>& species, std::vector<GasAmount> composition,
                                      double t_k, const TransportDb& db = tavix_data::transport_data(),
                                      double cp_gas_molar = 7.0) {
    tavix_core::performance::StateResult state;
    state.t_k = t_k;
    state.composition = std::move(composition);
    state.cp_gas_molar = cp_gas_molar;
    return tavix_core::transport::of_state(species, state, db, false);
}

// A fit whose value is `value` at every temperature of its range.
TransFit constant(double t_low, double t_high, double value) {
    // The fit gives the logarithm of the property, with the last coefficient as its constant term;
    // the zeros remove the temperature terms, leaving exp(log(value)). The value must be positive.
    // Viscosities are given here in micropoise, so 100 is reported as 0.1 millipoise.
    return TransFit{t_low, t_high, 0.0, 0.0, 0.0, std::log(value)};
}

// ---- Tabulated gases ----

TEST(TransportOfState, NitrogenAtRoomTemperatureMatchesPublishedProperties) {
    // 1 mol N2 at 300 K, cp 6.960 cal/(mol K). Published (Incropera & DeWitt, table A.4): viscosity
    // 178.2e-7 Pa s, conductivity 25.9e-3 W/(m K), Prandtl number 0.716.
    const auto result = transport_of(cea_gases(), {{"N2", 1.0, false}}, 300.0, tavix_data::transport_data(), 6.960);
    ASSERT_TRUE(result);
    // One Pa s is 10,000 millipoise, so 178.2e-7 Pa s becomes 0.1782. Likewise 25.9e-3 W/(m K) is
    // 0.259 mW/(cm K).
    EXPECT_NEAR(result->viscosity_mp, 0.1782, 0.01 * 0.1782);
    EXPECT_NEAR(result->conductivity_mw, 0.259, 0.015 * 0.259);
    EXPECT_NEAR(result->prandtl, 0.716, 0.01 * 0.716);
    EXPECT_DOUBLE_EQ(result->gas_mol_weight, 2 * 14.007);
    EXPECT_DOUBLE_EQ(result->gas_mass_g, 2 * 14.007);
    // Dividing cal/(mol K) by g/mol gives cal/(g K), and 4184 turns that into J/(kg K): 6.960 /
    // 28.014 x 4184 is about 1039.5.
    EXPECT_DOUBLE_EQ(result->cp_gas_j_kg_k, 6.960 / (2 * 14.007) * 4184.0);
    EXPECT_EQ(result->coverage, 1.0);
    EXPECT_TRUE(result->estimated.empty());
    EXPECT_FALSE(result->extrapolated);
}

TEST(TransportOfState, AirFollowsWilkesRuleWithTheNitrogenOxygenInteraction) {
    // Wilke's rule with NASA's N2-O2 interaction fit and the Mason-Saxena conductivity weighting,
    // evaluated independently from trans.inp's coefficients in double precision.
    struct Case {
        double t, viscosity_mp, conductivity_mw;
    };
    const Case cases[] = {
        {300.0, 0.18746129752385757, 0.2639317082223705},
        {1000.0, 0.4368615196424518, 0.6614117269297931},
    };
    for (const auto& c : cases) {
        const auto result =
            transport_of(cea_gases(), {{"N2", 0.7809, false}, {"O2", 0.2095, false}, {"Ar", 0.0093, false}}, c.t);
        ASSERT_TRUE(result);
        EXPECT_NEAR(result->viscosity_mp, c.viscosity_mp, 1e-12) << c.t;
        EXPECT_NEAR(result->conductivity_mw, c.conductivity_mw, 1e-12) << c.t;
        // The amounts add up to 0.9997, not 1, so the mean weight has to be divided by their sum.
        // A composition need not be normalised before the call.
        EXPECT_NEAR(result->gas_mol_weight, (0.7809 * 28.014 + 0.2095 * 31.998 + 0.0093 * 39.95) / 0.9997, 1e-12);
    }
}

TEST(TransportOfState, OneGasGivesItsOwnFitValues) {
    TransportDb db;
    // The two ranges touch at 1000 K and their values differ by a factor of five, so the reported
    // viscosity tells which fit was used. The second value list is empty, which leaves
    // conductivity without a fit.
    db.records.push_back(TransRecord{"N2", {}, "", {constant(300, 1000, 100), constant(1000, 5000, 500)}, {}});
    const std::vector<Species> species{gas("N2", {{"N", 2}})};
    struct Case {
        double t, viscosity_mp;
        bool extrapolated;
    };
    const Case cases[] = {
        {700.0, 0.1, false},  {1000.0, 0.1, false},  // the first fit that holds T
        {3000.0, 0.5, false}, {5500.0, 0.5, true},   // above every range: the last fit
        {150.0, 0.1, true},                          // below the first: the first fit
    };
    for (const auto& c : cases) {
        const auto result = transport_of(pointers(species), {{"N2", 2.0, false}}, c.t, db);
        ASSERT_TRUE(result);
        EXPECT_NEAR(result->viscosity_mp, c.viscosity_mp, 1e-12) << c.t;
        EXPECT_EQ(result->extrapolated, c.extrapolated) << c.t;
        // Viscosity fits only: the conductivity is estimated, yet the gas counts as tabulated.
        const double m = 2 * 14.007;
        // The factor 0.00375 goes with the helper's default cp/R of 2.5. At 700 K the expected
        // figure is 0.1 x 8314.51 x 0.00375 / 28.014, about 0.1113 mW/(cm K).
        EXPECT_NEAR(result->conductivity_mw, c.viscosity_mp * 8314.51 * 0.00375 / m, 1e-12) << c.t;
        EXPECT_EQ(result->coverage, 1.0);
        EXPECT_TRUE(result->estimated.empty());
    }
}

// ---- Gases without data ----

TEST(TransportOfState, BismuthWithoutDataIsEstimatedAndLowersTheCoverage) {
    // Kinetic-theory estimate 26.7 sqrt(M T) / max(1, ln(50 M^4.6 / T^1.4)) micropoise for Bi,
    // M = 208.98, at 2000 K, evaluated independently.
    const auto alone = transport_of(cea_gases(), {{"Bi", 1.0, false}}, 2000.0);
    ASSERT_TRUE(alone);
    EXPECT_NEAR(alone->viscosity_mp, 0.9672988787078035, 1e-12);
    EXPECT_GT(alone->conductivity_mw, 0.0);
    EXPECT_EQ(alone->estimated, std::vector<std::string>{"Bi"});
    // A result still exists when nothing is tabulated; zero coverage is how the caller learns that
    // the figures rest on estimates.
    EXPECT_EQ(alone->coverage, 0.0);

    const auto mixed = transport_of(cea_gases(), {{"N2", 3.0, false}, {"Bi", 1.0, false}, {"Bi2", 0.5, false}}, 2000.0);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->estimated, (std::vector<std::string>{"Bi", "Bi2"}));
    // Coverage is a share of moles: 3 of 4.5 gives 0.667. Weighted by mass it would be about 0.17,
    // because bismuth is so much heavier than nitrogen.
    EXPECT_NEAR(mixed->coverage, 3.0 / 4.5, 1e-15);
}

TEST(TransportOfState, ListsTheFiveLargestEstimatedGasesLargestFirst) {
    std::vector<Species> species;
    // These names have no record in the empty database used below, so six gases compete for five
    // places. G5, with 0.5 mol, is the one to drop out, and G2 and G4 tie at 3 mol.
    for (const char* name : {"G1", "G2", "G3", "G4", "G5", "G6"}) species.push_back(gas(name, {{"XE", 1}}));
    const auto result = transport_of(pointers(species),
                                     {{"G1", 1.0, false},
                                      {"G2", 3.0, false},
                                      {"G3", 2.0, false},
                                      {"G4", 3.0, false},
                                      {"G5", 0.5, false},
                                      {"G6", 4.0, false}},
                                     1500.0, TransportDb{});
    ASSERT_TRUE(result);
    // Equal amounts keep composition order.
    EXPECT_EQ(result->estimated, (std::vector<std::string>{"G6", "G2", "G4", "G3", "G1"}));
    EXPECT_EQ(result->coverage, 0.0);
}

TEST(TransportOfState, AConductivityThatIsNotPositiveGivesPrandtlZero) {
    // cp / R = -1 makes the estimated conductivity negative.
    const std::vector<Species> species{gas("Odd", {{"XE", 1}}, -1.0)};
    const auto result = transport_of(pointers(species), {{"Odd", 1.0, false}}, 1000.0, TransportDb{});
    ASSERT_TRUE(result);
    EXPECT_LT(result->conductivity_mw, 0.0);
    // Viscosity times cp over a negative conductivity would give a negative Prandtl number, so the
    // result must be exactly zero instead. The negative conductivity itself is still reported.
    EXPECT_EQ(result->prandtl, 0.0);
}

TEST(TransportOfState, GivesNothingWithoutATemperatureOrAGasToCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto gases = cea_gases();
    struct Case {
        const char* what;
        std::vector<GasAmount> composition;
        double t;
    };
    // Aluminium oxide appears both with and without its condensed flag, since either the flag or
    // the species itself must keep it out of the gas. A NaN amount counts for nothing, just as
    // zero does.
    const Case cases[] = {
        {"0 K", {{"N2", 1.0, false}}, 0.0},
        {"negative temperature", {{"N2", 1.0, false}}, -10.0},
        {"NaN temperature", {{"N2", 1.0, false}}, nan},
        {"empty composition", {}, 3000.0},
        {"electron only", {{"e-", 1.0, false}}, 3000.0},
        {"condensed only", {{"AL2O3(L)", 1.0, true}}, 3000.0},
        {"a condensed name only", {{"AL2O3(L)", 1.0, false}}, 3000.0},
        {"no amount", {{"N2", 0.0, false}, {"O2", nan, false}}, 3000.0},
        {"unknown species", {{"Nonesuch", 1.0, false}}, 3000.0},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(transport_of(gases, c.composition, c.t)) << c.what;
    }
    EXPECT_FALSE(transport_of({}, {{"N2", 1.0, false}}, 3000.0)) << "no species";
}

// ---- Matching species to records ----

TEST(TransportRecordFor, MatchesOtherLetterCaseOnlyForTheSameFormula) {
    const TransportDb& db = tavix_data::transport_data();
    struct Case {
        Species species;
        const char* record;  // nullptr: no record, the gas is estimated
    };
    // Co and CO agree once letter case is ignored, but the record name CO spells one C and one O
    // while the species holds a single cobalt atom, so the match must fail. SiCl4 lists its
    // elements in another order than its name and still matches. ClH has the atoms of HCL but
    // other letters, so an equal formula alone is not enough.
    const Case cases[] = {
        {gas("CO", {{"C", 1}, {"O", 1}}), "CO"},
        {gas("Co", {{"CO", 1}}), nullptr},  // cobalt is not carbon monoxide
        {gas("CS2", {{"C", 1}, {"S", 2}}), "CS2"},
        {gas("Cs2", {{"CS", 2}}), nullptr},  // dicaesium is not carbon disulphide
        {gas("HF", {{"H", 1}, {"F", 1}}), "HF"},
        {gas("Hf", {{"HF", 1}}), nullptr},  // hafnium is not hydrogen fluoride
        {gas("Cl2", {{"CL", 2}}), "CL2"},   // chlorine as formula-built names spell it
        {gas("HCl", {{"H", 1}, {"CL", 1}}), "HCL"},
        {gas("SiCl4", {{"CL", 4}, {"SI", 1}}), "SiCL4"},
        {gas("C2H2,ACETYLENE", {{"C", 2}, {"H", 2}}), "C2H2,acetylene"},
        {gas("ClH", {{"H", 1}, {"CL", 1}}), nullptr},  // spelt otherwise than the database
    };
    for (const auto& c : cases) {
        const TransRecord* record = tavix_core::transport::record_for(db, c.species);
        if (c.record) {
            ASSERT_TRUE(record) << c.species.name;
            EXPECT_EQ(record->name, c.record);
            // A record with a partner describes the interaction of two gases and must not be
            // returned as the data of one.
            EXPECT_FALSE(record->partner);
        } else {
            // The streamed text is evaluated just when the check fails, which is when the record
            // is not null, so reading its name is valid here.
            EXPECT_FALSE(record) << c.species.name << " took " << record->name;
        }
    }
}

TEST(TransportRecordFor, EveryNasaRecordNameSpellsItsThermoInpFormula) {
    // The rule for other letter case reads formulas out of the database's names; each single-gas
    // name that thermo.inp also lists must spell that species' formula, and so match it.
    int checked = 0;
    for (const TransRecord& record : tavix_data::transport_data().records) {
        if (record.partner) continue;
        for (const Species& species : tavix_data::cea_species()) {
            if (species.name != record.name || species.phase != Phase::Gas) continue;
            Species respelt = species;
            // Lower case removes the exact match for names with capitals, so the lookup has to go
            // through the formula rule. The expected pointer is the address of the very record in
            // the database, which is why the outer loop takes its records by reference.
            respelt.name = tavix_core::text::lower_ascii(species.name);
            EXPECT_EQ(tavix_core::transport::record_for(tavix_data::transport_data(), respelt), &record) << record.name;
            ++checked;
        }
    }
    // Without this count the loop would pass even if no name matched and nothing was compared.
    EXPECT_EQ(checked, 61);

    // Those 61, and no other: cobalt Co and dicaesium Cs2 find no record.
    const auto& set = tavix_data::cea_species();
    // The gases stand first in the set, so the first gas_count() entries cover them. Counting from
    // the species side catches a gas that takes a record under a different name, which the loop
    // above cannot see.
    const auto with_record = std::count_if(
        set.begin(), set.begin() + static_cast<std::ptrdiff_t>(set.gas_count()),
        [](const Species& s) { return tavix_core::transport::record_for(tavix_data::transport_data(), s); });
    EXPECT_EQ(with_record, 61);
}

TEST(TransportOfState, CobaltTakesNeitherCarbonMonoxidesRecordNorItsPairs) {
    // A database whose CO-CO2 interaction is far from Wilke's estimate shows whether it is used.
    TransportDb with_pair;
    with_pair.records.push_back(TransRecord{"CO", {}, "", {constant(200, 6000, 600)}, {constant(200, 6000, 900)}});
    with_pair.records.push_back(TransRecord{"CO2", {}, "", {constant(200, 6000, 500)}, {constant(200, 6000, 800)}});
    // The copy must be made before the pair is added, so that the two databases differ in that
    // single record.
    TransportDb without_pair = with_pair;
    with_pair.records.push_back(TransRecord{"CO", "CO2", "", {constant(200, 6000, 50)}, {}});

    // Both CO and Co are present, so the composition names must also be kept apart by letter case
    // when they are looked up.
    const std::vector<Species> species{gas("CO", {{"C", 1}, {"O", 1}}), gas("Co", {{"CO", 1}}),
                                       gas("CO2", {{"C", 1}, {"O", 2}})};
    const auto carbon_monoxide = [&](const TransportDb& db) {
        return transport_of(pointers(species), {{"CO", 1.0, false}, {"CO2", 1.0, false}}, 2000.0, db);
    };
    const auto cobalt = [&](const TransportDb& db) {
        return transport_of(pointers(species), {{"Co", 1.0, false}, {"CO2", 1.0, false}}, 2000.0, db);
    };
    EXPECT_NE(carbon_monoxide(with_pair)->viscosity_mp, carbon_monoxide(without_pair)->viscosity_mp);
    // Exact equality is right here: if the pair is not used, both calls do the same arithmetic on
    // the same numbers.
    EXPECT_EQ(cobalt(with_pair)->viscosity_mp, cobalt(without_pair)->viscosity_mp);
    EXPECT_EQ(cobalt(with_pair)->estimated, std::vector<std::string>{"Co"});
    EXPECT_EQ(cobalt(with_pair)->coverage, 0.5);
}

// ---- Through the whole solve ----

using fixture::solved;

TEST(SolveTransport, LoxLh2MatchesCea) {
    // NASA CEA on the same thermo.inp and trans.inp: O/F 6, 1000 psi to 14.7 psi.
    const auto result = solved(fixture::lox_lh2());
    // These assertions must come before the references below, which dereference the optionals.
    ASSERT_TRUE(result.transport.chamber);
    ASSERT_TRUE(result.transport.throat);
    ASSERT_TRUE(result.transport.exhaust);
    const Transport& chamber = *result.transport.chamber;
    const Transport& exhaust = *result.transport.exhaust;
    struct Figure {
        const char* what;
        double value, cea;
    };
    const Figure figures[] = {
        {"chamber viscosity, millipoise", chamber.viscosity_mp, 1.059},
        {"chamber frozen conductivity, mW/(cm K)", chamber.conductivity_mw, 5.66},
        {"chamber Prandtl number", chamber.prandtl, 0.707},
        {"exit viscosity, millipoise", exhaust.viscosity_mp, 0.702},
        {"exit Prandtl number", exhaust.prandtl, 0.726},
    };
    for (const auto& figure : figures) {
        EXPECT_NEAR(figure.value, figure.cea, 0.01 * figure.cea) << figure.what << ": " << figure.value;
    }
    EXPECT_GT(chamber.coverage, 0.999);
    // The gas carries the whole propellant mass in this case, so a shortfall would mean that
    // species were left out of the sum.
    EXPECT_NEAR(chamber.gas_mass_g, result.total_mass_g, 1e-3 * result.total_mass_g);
    // The composition leaves out the traces below the solve's smallest amount.
    EXPECT_NEAR(chamber.gas_mol_weight, result.chamber.mol_weight, 1e-5 * result.chamber.mol_weight);
}

TEST(SolveTransport, BismuthGasesWithoutDataAreListedAsEstimated) {
    const auto bismuth_trioxide = fixture::ingredient("BISMUTH TRIOXIDE", {{"BI", 2}, {"O", 3}}, -294.4, 8.9);
    const auto result = solved(
        fixture::recipe({{fixture::potassium_nitrate(), 62.0}, {fixture::sorbitol(), 33.0}, {bismuth_trioxide, 5.0}}));
    ASSERT_TRUE(result.transport.chamber);
    const Transport& chamber = *result.transport.chamber;
    EXPECT_LT(chamber.coverage, 1.0);
    // The chamber's bismuth gases, Bi and Bi2, have no record; the potassium gases KOH, K2O2H2 and K
    // have none either and rank among them by amount.
    for (const char* name : {"Bi", "Bi2"}) {
        // Membership is tested rather than position, because other gases without data share the
        // list and the ranking depends on the solved amounts.
        EXPECT_NE(std::find(chamber.estimated.begin(), chamber.estimated.end(), name), chamber.estimated.end())
            << name << " in " << testing::PrintToString(chamber.estimated);
    }
}

// ---- JSON form ----

TEST(TransportJson, WritesTheFieldsInOrderWithNullForNonFiniteNumbers) {
    Transport transport;
    transport.viscosity_mp = 1.059;
    transport.conductivity_mw = std::numeric_limits<double>::quiet_NaN();
    transport.prandtl = 0.707;
    transport.cp_gas_j_kg_k = 8000.0;
    transport.gas_mol_weight = 13.5;
    transport.gas_mass_g = 100.0;
    transport.coverage = 0.25;
    transport.estimated = {"Bi", "Bi2"};
    transport.extrapolated = true;
    // Comparing the whole string fixes key order as well as values. Whole numbers keep their ".0",
    // as in 8000.0, and the NaN conductivity must become null because JSON has no such number.
    EXPECT_EQ(tavix_core::json::dump(tavix_core::transport::to_json(transport)),
              R"({"viscosity_mp":1.059,"conductivity_mw":null,"prandtl":0.707,"cp_gas_j_kg_k":8000.0,)"
              R"("gas_mol_weight":13.5,"gas_mass_g":100.0,"coverage":0.25,"estimated":["Bi","Bi2"],)"
              R"("extrapolated":true})");
}

}  // namespace
