/*
 * Feeds hand-built chamber and exhaust states to describe() and checks the particle shares, acid
 * and water shares, smoke class and flame emitters that come back. Products supplies the species
 * list, state() wraps the amounts, and moles_for() turns a wanted percentage into moles, so
 * expected values read as grams per 100 g of recipe. The Exhaust fixture serves the tests about
 * particles and acids, while the emitter tests build both states themselves. The last tests run
 * whole solves from the shared fixture and read the same record from the result and from its JSON.
 */
#include "tavix_core/appearance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/species_fixture.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"

namespace {

using tavix_core::appearance::Appearance;
using tavix_core::appearance::describe;
using tavix_core::appearance::SmokeClass;
using tavix_core::performance::StateResult;
using tavix_core::species::Phase;
using tavix_core::species::Species;

// Product species by name with the formulas the exhaust rules look at; everything else is unused.
class Products {
public:
    // The symbol must be in the element table, because the lookup result is dereferenced
    // unchecked. Formula entries keep the order given here, which lets a test spell HCl as Cl then
    // H.
    void add(std::string name, std::initializer_list<std::pair<std::string_view, double>> formula,
             Phase phase = Phase::Gas, int charge = 0) {
        // Growing a deque at its end leaves references to existing elements valid, so pointers
        // already in list_ survive later calls. A vector could reallocate and leave them dangling.
        // Copying a Products would still leave the copy's list_ pointing into the source.
        Species& s = store_.emplace_back();
        s.name = std::move(name);
        for (const auto& [symbol, count] : formula)
            s.formula.emplace_back(*tavix_core::elements::lookup(symbol), count);
        s.phase = phase;
        s.charge = charge;
        list_.push_back(&s);
    }
    const std::vector<const Species*>& list() const { return list_; }

private:
    std::deque<Species> store_;  // stable addresses
    std::vector<const Species*> list_;
};

// Sums count times atomic weight from the table's weight column, the one describe() is expected to
// use when its legacy argument is false.
double weight(std::initializer_list<std::pair<std::string_view, double>> formula) {
    double w = 0.0;
    for (const auto& [symbol, count] : formula)
        w += count * tavix_core::elements::row(*tavix_core::elements::lookup(symbol)).weight;
    return w;
}

// A state whose gas totals `gas_moles` and whose composition is as listed.
StateResult state(double gas_moles, std::vector<tavix_core::performance::SpeciesAmount> composition) {
    // Fields not set here keep their defaults. Nothing ties gas_moles to the composition, so a
    // test can give a state zero gas and still list gaseous species.
    StateResult s;
    s.gas_moles = gas_moles;
    s.composition = std::move(composition);
    return s;
}

// With a 100 g recipe, moles times molar weight is already the percentage, which some tests below
// rely on.
constexpr double MASS = 100.0;

// Moles of a species of this formula that make `percent` grams per 100 g of a MASS-gram recipe.
double moles_for(double percent, std::initializer_list<std::pair<std::string_view, double>> formula) {
    // For 2 % carbon at 12.011 g/mol this gives 2 * 100 / (100 * 12.011) = 0.1665 mol, which
    // describe() should turn back into 2 g per 100 g.
    return percent * MASS / (100.0 * weight(formula));
}

// Shared species list for tests that vary the exhaust. It holds H2O+ with the same formula as H2O,
// and condensed products that fall under soot, glow or neither.
struct Exhaust : testing::Test {
    Products p;

    Exhaust() {
        p.add("H2O", {{"H", 2}, {"O", 1}});
        p.add("HCL", {{"H", 1}, {"CL", 1}});
        p.add("HF", {{"H", 1}, {"F", 1}});
        p.add("H2O+", {{"H", 2}, {"O", 1}}, Phase::Gas, 1);
        p.add("CO", {{"C", 1}, {"O", 1}});
        p.add("C(gr)", {{"C", 1}}, Phase::Solid);
        p.add("AL2O3(a)", {{"AL", 2}, {"O", 3}}, Phase::Solid);
        p.add("KCL(cr)", {{"K", 1}, {"CL", 1}}, Phase::Solid);
        p.add("NaCL(cr)", {{"NA", 1}, {"CL", 1}}, Phase::Solid);
        p.add("B2O3(L)", {{"B", 2}, {"O", 3}}, Phase::Liquid);
    }

    // Runs describe() with an empty chamber of 10 moles of gas, so what the record reports comes
    // from the exhaust argument. Names used there must be among those added in the constructor.
    Appearance of(std::vector<tavix_core::performance::SpeciesAmount> exhaust, double mass = MASS,
                  bool legacy = false) {
        return describe(p.list(), state(10, {}), state(10, std::move(exhaust)), legacy, mass);
    }
};

TEST_F(Exhaust, NoMassGivesAnEmptyMinimumSmokeRecord) {
    // NaN compares false with everything, so a guard written as mass <= 0 would let it through.
    // The amounts are large on purpose: 5 mol of graphite is about 60 g, and dividing by any of
    // these masses would give an infinite, negative or NaN share.
    for (const double mass : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const Appearance a = of({{"C(gr)", 5, true}, {"HCL", 5, false}}, mass);
        EXPECT_EQ(a.condensed_wt, 0.0);
        EXPECT_EQ(a.hcl_wt, 0.0);
        EXPECT_TRUE(a.condensed.empty());
        EXPECT_TRUE(a.emitters.empty());
        EXPECT_EQ(a.smoke, SmokeClass::MinimumSmoke);
    }
}

// The total takes in each condensed entry: 3 + 1 + 2 + 0.5 + 0.004 = 6.504. Carbon alone makes up
// the soot and alumina alone the glow; the two chlorides and the boron oxide count in the total
// but in neither of those.
TEST_F(Exhaust, SortsParticlesIntoSootGlowAndColouredSalts) {
    const Appearance a = of({
        {"H2O", moles_for(20, {{"H", 2}, {"O", 1}}), false},
        {"AL2O3(a)", moles_for(3, {{"AL", 2}, {"O", 3}}), true},
        {"KCL(cr)", moles_for(1, {{"K", 1}, {"CL", 1}}), true},
        {"C(gr)", moles_for(2, {{"C", 1}}), true},
        {"NaCL(cr)", moles_for(0.5, {{"NA", 1}, {"CL", 1}}), true},
        {"B2O3(L)", moles_for(0.004, {{"B", 2}, {"O", 3}}), true},
    });
    EXPECT_NEAR(a.condensed_wt, 6.504, 1e-12);
    EXPECT_NEAR(a.soot_wt, 2, 1e-12);
    EXPECT_NEAR(a.glow_wt, 3, 1e-12);
    ASSERT_EQ(a.condensed.size(), 4u);  // boron oxide under 0.005 % counts but is not listed
    // Largest share first: 3, 2, 1 and 0.5 %. The exhaust above lists potassium chloride before
    // carbon, so keeping the input order would fail here.
    const char* order[] = {"AL2O3(a)", "C(gr)", "KCL(cr)", "NaCL(cr)"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a.condensed[i].first, order[i]);
    EXPECT_NEAR(a.condensed[3].second, 0.5, 1e-12);
    EXPECT_NEAR(a.h2o_wt, 20, 1e-12);
    EXPECT_EQ(a.smoke, SmokeClass::Smoky);
}

// The alumina moles are scaled by the ratio of molar weights, so both entries weigh the same 1 g
// per 100 g. Sorting by share must then be stable; a tie broken by name would put AL2O3(a) first.
TEST_F(Exhaust, EqualParticleSharesKeepTheExhaustOrder) {
    const double moles = moles_for(1, {{"C", 1}});
    const Appearance a =
        of({{"C(gr)", moles, true}, {"AL2O3(a)", moles * weight({{"C", 1}}) / weight({{"AL", 2}, {"O", 3}}), true}});
    ASSERT_EQ(a.condensed.size(), 2u);
    // Exact equality is a precondition of the test: if rounding separated the two shares, the
    // order check below would no longer exercise a tie.
    ASSERT_EQ(a.condensed[0].second, a.condensed[1].second);
    EXPECT_EQ(a.condensed[0].first, "C(gr)");
}

// Names and formula order are made unhelpful, leaving element counts and charge to decide. The
// decoys would show up clearly: one mole of H2O+ would add about 18 to the water share, and the
// HCL entry with an oxygen in it would add to the acid.
TEST_F(Exhaust, RecognisesAcidsAndWaterByFormulaAndNeverIons) {
    Products named;
    named.add("hydrogen chloride", {{"CL", 1}, {"H", 1}});
    named.add("fluoride", {{"F", 1}, {"H", 1}});
    named.add("steam", {{"O", 1}, {"H", 2}});
    named.add("H2O+", {{"H", 2}, {"O", 1}}, Phase::Gas, 1);
    named.add("HCL", {{"H", 1}, {"CL", 1}, {"O", 1}});  // three entries: no acid
    const Appearance a = describe(named.list(), state(1, {}),
                                  state(1, {{"hydrogen chloride", moles_for(1.5, {{"H", 1}, {"CL", 1}}), false},
                                            {"fluoride", moles_for(0.25, {{"H", 1}, {"F", 1}}), false},
                                            {"steam", moles_for(4, {{"H", 2}, {"O", 1}}), false},
                                            {"H2O+", 1.0, false},
                                            {"HCL", 1.0, false}}),
                                  false, MASS);
    EXPECT_NEAR(a.hcl_wt, 1.5, 1e-12);
    EXPECT_NEAR(a.hf_wt, 0.25, 1e-12);
    EXPECT_NEAR(a.h2o_wt, 4, 1e-12);
}

// Both limits are inclusive: 2 % particles is already Smoky, and below that 1 % acid, HCl and HF
// together, gives ReducedSmoke. Water does not raise the class, however much the third case has of
// it.
TEST_F(Exhaust, SmokeClassThresholds) {
    struct Case {
        const char* what;
        std::vector<tavix_core::performance::SpeciesAmount> exhaust;
        SmokeClass smoke;
    };
    const Case cases[] = {
        {"2 % particles", {{"C(gr)", moles_for(2, {{"C", 1}}), true}}, SmokeClass::Smoky},
        {"1.99 % particles, 1 % acid",
         {{"C(gr)", moles_for(1.99, {{"C", 1}}), true},
          {"HCL", moles_for(0.75, {{"H", 1}, {"CL", 1}}), false},
          {"HF", moles_for(0.25, {{"H", 1}, {"F", 1}}), false}},
         SmokeClass::ReducedSmoke},
        {"5 % water only", {{"H2O", moles_for(5, {{"H", 2}, {"O", 1}}), false}}, SmokeClass::MinimumSmoke},
    };
    for (const auto& c : cases) EXPECT_EQ(of(c.exhaust).smoke, c.smoke) << c.what;
    // The first two cases sit exactly on their thresholds.
    EXPECT_EQ(of(cases[0].exhaust).condensed_wt, 2.0);
    // The exact comparisons show that rounding has not pushed a share just above its limit.
    // Otherwise the cases would pass even if the class used a strict greater-than.
    const Appearance reduced = of(cases[1].exhaust);
    EXPECT_EQ(reduced.hcl_wt + reduced.hf_wt, 1.0);
}

TEST_F(Exhaust, WeighsWithTheChosenColumn) {
    const double moles = 1.0;
    const Appearance a = of({{"AL2O3(a)", moles, true}}, MASS, true);
    EXPECT_DOUBLE_EQ(a.glow_wt, moles * 100 * (2 * 26.98 + 3 * 16.0) / MASS);
}

// Both species are named X, so the condensed flag of each amount has to pick between them. The
// exhaust lists the solid first and the species list the gas first, so matching by position or by
// first name found would swap alumina and HCl.
TEST(Appearance, MatchesACondensedEntryToTheSpeciesOfItsOwnPhase) {
    Products p;
    p.add("X", {{"H", 1}, {"CL", 1}});
    p.add("X", {{"AL", 2}, {"O", 3}}, Phase::Solid);
    const Appearance a = describe(p.list(), state(1, {}), state(1, {{"X", 0.1, true}, {"X", 0.2, false}}), false, MASS);
    EXPECT_NEAR(a.glow_wt, 0.1 * weight({{"AL", 2}, {"O", 3}}), 1e-12);
    EXPECT_NEAR(a.hcl_wt, 0.2 * weight({{"H", 1}, {"CL", 1}}), 1e-12);
}

// The ppm value is moles / gas_moles * 1e6, taken separately for each state. An emitter is kept
// and ranked by the larger of its two values, not their sum: BaOH at 3 and 0 comes before BaCL at
// 2 and 2. Charged and condensed species are left out whatever their amount, so NA+ at 1000 ppm is
// missing.
TEST(Appearance, ListsEmittersAboveATenthOfAPpmStrongestFirst) {
    Products p;
    p.add("NA+", {{"NA", 1}}, Phase::Gas, 1);
    p.add("BaCL", {{"BA", 1}, {"CL", 1}});
    p.add("BaOH", {{"BA", 1}, {"O", 1}, {"H", 1}});
    p.add("CaOH", {{"CA", 1}, {"O", 1}, {"H", 1}});
    p.add("CaCL", {{"CA", 1}, {"CL", 1}});
    p.add("K", {{"K", 1}});
    p.add("Li", {{"LI", 1}});
    p.add("CaCL2", {{"CA", 1}, {"CL", 2}});    // not a table formula
    p.add("Na", {{"NA", 1}});                  // absent from both states
    p.add("K(L)", {{"K", 1}}, Phase::Liquid);  // condensed: never an emitter
    // 1000 moles of gas: 1e-4 mol is 0.1 ppm.
    const StateResult chamber = state(1000, {{"NA+", 1, false},
                                             {"BaCL", 0.002, false},
                                             {"BaOH", 0.003, false},
                                             {"CaOH", 0.01, false},
                                             {"CaCL", 0.005, false},
                                             {"K", 0.00005, false},
                                             {"Li", 0.00009, false},
                                             {"K(L)", 5, true}});
    // The exhaust has twice the gas, so equal moles give half the ppm. K reaches 0.05 ppm in the
    // chamber but 0.0004 / 2000 * 1e6 = 0.2 here, which keeps it. Li is 0.09 ppm in both states
    // and is dropped, although the sum would pass 0.1.
    const StateResult exhaust = state(2000, {{"BaCL", 0.004, false},
                                             {"CaCL", 0.002, false},
                                             {"K", 0.0004, false},
                                             {"Li", 0.00018, false},
                                             {"K(L)", 5, true}});
    const Appearance a = describe(p.list(), chamber, exhaust, false, MASS);

    struct Expected {
        const char* species;
        const char* element;
        const char* color;
        double chamber_ppm;
        double exhaust_ppm;
    };
    const Expected expected[] = {
        {"CaOH", "calcium", "orange", 10, 0},   {"CaCL", "calcium", "orange-red", 5, 1},
        {"BaOH", "barium", "green", 3, 0},      {"BaCL", "barium", "green", 2, 2},
        {"K", "potassium", "lilac", 0.05, 0.2},
    };
    // The size must match before indexing, since a shorter list would be read past its end.
    ASSERT_EQ(a.emitters.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(a.emitters[i].species, expected[i].species);
        EXPECT_EQ(a.emitters[i].element, expected[i].element);
        EXPECT_EQ(a.emitters[i].color, expected[i].color);
        EXPECT_NEAR(a.emitters[i].chamber_ppm, expected[i].chamber_ppm, 1e-9) << expected[i].species;
        EXPECT_NEAR(a.emitters[i].exhaust_ppm, expected[i].exhaust_ppm, 1e-9) << expected[i].species;
    }
}

// With zero gas moles the chamber ratio would divide by zero, so that side reports 0 while the
// species stays listed for its exhaust value, 0.5 / 1 * 1e6 = 500000.
TEST(Appearance, NoGasInAStateGivesZeroPpmThere) {
    Products p;
    p.add("SrCL", {{"SR", 1}, {"CL", 1}});
    const Appearance a =
        describe(p.list(), state(0, {{"SrCL", 1, false}}), state(1, {{"SrCL", 0.5, false}}), false, MASS);
    ASSERT_EQ(a.emitters.size(), 1u);
    EXPECT_EQ(a.emitters[0].chamber_ppm, 0.0);
    EXPECT_EQ(a.emitters[0].exhaust_ppm, 500000.0);
    EXPECT_EQ(a.emitters[0].color, "red");
}

// Compares the whole text, so renaming, reordering or adding a key breaks it. Infinity has no JSON
// number and is written as null; each condensed pair becomes a two-element array.
TEST(Appearance, JsonKeysInOrder) {
    Appearance a;
    a.condensed_wt = 2.5;
    a.condensed = {{"C(gr)", 2.5}};
    a.soot_wt = 2.5;
    a.hcl_wt = std::numeric_limits<double>::infinity();
    a.smoke = SmokeClass::Smoky;
    a.emitters = {{"SrOH", "strontium", "orange-red", 12.5, 0.25}};
    EXPECT_EQ(tavix_core::json::dump(tavix_core::appearance::to_json(a)),
              R"j({"condensed_wt":2.5,"condensed":[["C(gr)",2.5]],"soot_wt":2.5,"glow_wt":0.0,"hcl_wt":null,)j"
              R"j("hf_wt":0.0,"h2o_wt":0.0,"smoke":"Smoky","emitters":[{"species":"SrOH","element":"strontium",)j"
              R"j("color":"orange-red","chamber_ppm":12.5,"exhaust_ppm":0.25}]})j");
}

// ---- Appearance of whole solves, 1000 to 14.7 psi --------------------------------------------

TEST(AppearanceOfASolve, AluminisedCompositeIsSmokyWithAluminaAndHydrogenChloride) {
    // The 68 g of ammonium perchlorate hold 0.579 mol of chlorine, at most 21.1 g of HCl, so the
    // 21.0 expected below means nearly all the chlorine leaves as acid.
    const Appearance a = fixture::solved(fixture::ap_htpb_al()).appearance;
    // 12 g of aluminium burnt wholly to Al2O3 is 22.68 g of particles per 100 g.
    EXPECT_NEAR(a.condensed_wt, 22.7, 0.1);
    // Glow equal to the whole condensed share means that no soot or salt particles are left in
    // this exhaust.
    EXPECT_NEAR(a.glow_wt, a.condensed_wt, 1e-9);
    ASSERT_FALSE(a.condensed.empty());
    EXPECT_THAT(a.condensed[0].first, testing::StartsWith("AL2O3"));
    EXPECT_NEAR(a.hcl_wt, 21.0, 0.5);
    EXPECT_EQ(a.smoke, SmokeClass::Smoky);
}

TEST(AppearanceOfASolve, CompositeWithoutMetalLeavesOnlyAnAcidTrail) {
    const Appearance a =
        fixture::solved(fixture::recipe({{fixture::ammonium_perchlorate(), 80.0}, {fixture::htpb(), 20.0}})).appearance;
    // These two bounds are the conditions for ReducedSmoke, so a failure shows which share moved
    // rather than just a wrong class.
    EXPECT_LT(a.condensed_wt, 2.0);
    EXPECT_GE(a.hcl_wt, 1.0);
    EXPECT_EQ(a.smoke, SmokeClass::ReducedSmoke);
}

TEST(AppearanceOfASolve, StrontiumNitrateGivesTheStrontiumEmitters) {
    const auto strontium_nitrate =
        fixture::ingredient("STRONTIUM NITRATE", {{"SR", 1}, {"N", 2}, {"O", 6}}, -1104.8, 2.986);
    const Appearance a = fixture::solved(fixture::recipe({{fixture::ammonium_perchlorate(), 66.0},
                                                          {strontium_nitrate, 15.0},
                                                          {fixture::aluminium(), 2.0},
                                                          {fixture::htpb(), 17.0}}))
                             .appearance;
    // Keeps just the strontium entries, since the solve may list other emitters. The match ignores
    // order, which depends on the computed amounts, but still fails on a missing or additional
    // strontium species.
    std::vector<std::string> strontium;
    for (const auto& emitter : a.emitters) {
        if (emitter.element == "strontium") strontium.push_back(emitter.species + " " + emitter.color);
    }
    EXPECT_THAT(strontium, testing::UnorderedElementsAre("SrCL red", "SrOH orange-red"));
}

TEST(SolveResultJson, ARealSolveCarriesItsAppearanceAndBalance) {
    using tavix_core::json::Value;
    // Goes through text and back, so the checks see what a reader of the JSON would get rather
    // than the in-memory record.
    const auto written = [](const tavix_core::performance::SolveResult& result) {
        return Value::parse(tavix_core::json::dump(tavix_core::performance::to_json(result)));
    };
    const auto keys = [](const Value& object) {
        std::vector<std::string> out;
        for (const auto& item : object.items()) out.push_back(item.key());
        return out;
    };
    const Value parsed = written(fixture::solved(fixture::ap_htpb_al()));
    EXPECT_EQ(parsed.size(), 16u);
    // Passing {} builds a default SolveResult, so this requires a real solve to write the same
    // keys in the same order as an empty one; no key may appear or vanish with the data.
    EXPECT_EQ(keys(parsed), keys(written({})));  // the empty record's key order is checked with the solve
    const auto& appearance = parsed["appearance"];
    EXPECT_EQ(appearance["smoke"], "Smoky");
    EXPECT_EQ(appearance["condensed"][0][0], "AL2O3(a)");
    EXPECT_NEAR(appearance["hcl_wt"].get<double>(), 21.0, 0.5);
    EXPECT_NEAR(parsed["balance"]["oxygen_balance_pct"].get<double>(), -51.7, 0.05);
    EXPECT_NEAR(parsed["balance"]["equivalence_ratio"].get<double>(), 2.234, 0.0005);
}

}  // namespace
