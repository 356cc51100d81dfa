/*
 * Checks the evaluation of heat capacity, enthalpy and entropy from fitted temperature intervals,
 * and the ordering of a species set. The main sample is water, with one fit from 200 to 1000 K and
 * another from 1000 to 6000 K; other cases rebuild its fits with different bounds to get gaps,
 * overlaps and single intervals. Expected values come from independent figures, from the fits
 * themselves, or from the formulas for constant heat capacity. Exact comparison is used where the
 * code should return a fit's own number, and a tolerance where arithmetic comes in between.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tavix_core/species.hpp"
#include "tavix_core/thermo.hpp"

namespace {

using tavix_core::thermo::Interval;
using tavix_core::thermo::SpeciesThermo;
using tavix_core::thermo::ThermoFit;

// H2O as thermo.inp writes it (Woolley 1987, Cox 1989).
SpeciesThermo water() {
    // Both intervals share the bound 1000 K, and this is the joint that the blending tests look
    // at. The constants give results in calories per mole, as the first test's figures show.
    return SpeciesThermo{{
        Interval{ThermoFit::cea({-3.947960830e+04, 5.755731020e+02, 9.317826530e-01, 7.222712860e-03, -7.342557370e-06,
                                 4.955043490e-09, -1.336933246e-12, -3.303974310e+04, 1.724205775e+01}),
                 200.0, 1000.0},
        Interval{ThermoFit::cea({1.034972096e+06, -2.412698562e+03, 4.646110780e+00, 2.291998307e-03, -6.836830480e-07,
                                 9.426468930e-11, -4.822380530e-15, -1.384286509e+04, -7.978148510e+00}),
                 1000.0, 6000.0},
    }};
}

constexpr double R_NASA = 8.314462618;  // J/(mol K), the constant NASA's fits were made with

TEST(SpeciesThermo, WaterFollowsTheNineCoefficientFormulas) {
    // The formulas evaluated independently to 12 digits with R = 1.9871 cal/(mol K).
    struct Row {
        double t, cp, h, s;
    };
    const Row rows[] = {
        {298.15, 8.0271885152, -57794.439513, 45.1286167729},
        {3000.0, 13.5803503017, -27285.1438268, 68.5891415566},
    };
    const SpeciesThermo h2o = water();
    for (const auto& row : rows) {
        const auto point = h2o.eval(row.t);
        EXPECT_TRUE(point.in_range);
        // The tolerance is relative, one part in a thousand million, because cp is near 10 while h
        // is in the tens of thousands.
        EXPECT_NEAR(point.cp, row.cp, 1e-9 * std::abs(row.cp)) << row.t;
        EXPECT_NEAR(point.h, row.h, 1e-9 * std::abs(row.h)) << row.t;
        EXPECT_NEAR(point.s, row.s, 1e-9 * std::abs(row.s)) << row.t;
    }
    // And with NASA's own R, the JANAF figures at 298.15 K: cp 33.59 J/(mol K), hf -241.826 kJ/mol.
    const auto standard = h2o.eval(298.15);
    // Dividing by the calorie constant leaves a number without units, and multiplying by R_NASA
    // gives joules. For cp that is 8.0272 / 1.9871 * 8.3145, about 33.59.
    EXPECT_NEAR(standard.cp / 1.9871 * R_NASA, 33.59, 0.01);
    EXPECT_NEAR(standard.h / 1.9871 * R_NASA, -241826.0, 5.0);  // the fits predate the 2018 R
}

// The blend runs from 990 to 1010 K, ten kelvin to each side of the joint. At its ends the result
// must equal one fit to the last bit, so the other fit may not add even a rounding error there.
TEST(SpeciesThermo, BlendsAcrossAJointAndEqualsEachFitAtTheBlendEnds) {
    const SpeciesThermo h2o = water();
    const auto& lower = h2o.intervals[0].fit;
    const auto& upper = h2o.intervals[1].fit;

    const auto at990 = h2o.eval(990.0);
    EXPECT_EQ(at990.cp, lower.eval(990.0).cp);
    EXPECT_EQ(at990.h, lower.eval(990.0).h);
    EXPECT_EQ(at990.s, lower.eval(990.0).s);
    const auto at1010 = h2o.eval(1010.0);
    EXPECT_EQ(at1010.cp, upper.eval(1010.0).cp);
    EXPECT_EQ(at1010.h, upper.eval(1010.0).h);
    EXPECT_EQ(at1010.s, upper.eval(1010.0).s);

    // Continuous: no step between neighbouring tenths of a kelvin anywhere across the joint.
    double previous_h = h2o.eval(989.9).h;
    // With cp near 10 cal/(mol K), a step of 0.1 K changes h by about 1 cal/mol, and the limit of
    // 3 leaves room for the blend but not for a jump. The loop bound lies half a step past 1010 K
    // because the added tenths do not sum exactly.
    for (double t = 990.0; t <= 1010.05; t += 0.1) {
        const double h = h2o.eval(t).h;
        EXPECT_LT(std::abs(h - previous_h), 0.1 * 30.0) << t;  // cp is about 10 cal/(mol K)
        previous_h = h;
    }
    // Half way through the blend both fits weigh the same.
    const auto at1000 = h2o.eval(1000.0);
    EXPECT_NEAR(at1000.cp, 0.5 * (lower.eval(1000.0).cp + upper.eval(1000.0).cp), 1e-12);
}

TEST(SpeciesThermo, ContinuesCeaFitsWithConstantHeatCapacity) {
    const SpeciesThermo single{{water().intervals[0]}};
    // Stretching the upper fit over the whole range leaves a single interval with no joint, so
    // only the behaviour past the two ends is tested.
    SpeciesThermo wide{{Interval{water().intervals[1].fit, 200.0, 6000.0}}};

    const auto at200 = wide.eval(200.0);
    const auto at150 = wide.eval(150.0);
    EXPECT_FALSE(at150.in_range);
    EXPECT_EQ(at150.cp, at200.cp);
    // Below the lower bound cp stays at its 200 K value. Enthalpy then falls in a straight line,
    // by 50 K times cp, and entropy follows cp times the logarithm of the temperature ratio. All
    // three meet the fit without a step at the bound.
    EXPECT_DOUBLE_EQ(at150.h, at200.h - 50.0 * at200.cp);
    EXPECT_DOUBLE_EQ(at150.s, at200.s + at200.cp * std::log(150.0 / 200.0));

    const auto at6000 = wide.eval(6000.0);
    const auto at7000 = wide.eval(7000.0);
    EXPECT_FALSE(at7000.in_range);
    EXPECT_EQ(at7000.cp, at6000.cp);
    EXPECT_DOUBLE_EQ(at7000.h, at6000.h + 1000.0 * at6000.cp);
    // The lower bound itself belongs to the interval.
    EXPECT_TRUE(single.eval(200.0).in_range);
}

// The intervals are 2 K apart, so 995 K and 1005 K must give one fit's exact value, although both
// would lie inside the blend if the intervals met at 1000 K.
TEST(SpeciesThermo, NeverBlendsIntervalsThatDoNotAdjoin) {
    const auto fits = water();
    const SpeciesThermo gapped{
        {Interval{fits.intervals[0].fit, 200.0, 1000.0}, Interval{fits.intervals[1].fit, 1002.0, 6000.0}}};
    EXPECT_EQ(gapped.eval(995.0).h, fits.intervals[0].fit.eval(995.0).h);
    EXPECT_EQ(gapped.eval(1005.0).h, fits.intervals[1].fit.eval(1005.0).h);
    const auto in_gap = gapped.eval(1001.0);
    EXPECT_FALSE(in_gap.in_range);
    // Outside every interval above 298.16 K: the last interval, continued from its lower bound.
    const auto bound = fits.intervals[1].fit.eval(1002.0);
    // The difference is negative, so h is the value at 1002 K less one kelvin's worth of cp.
    EXPECT_DOUBLE_EQ(in_gap.h, bound.h + bound.cp * (1001.0 - 1002.0));
}

TEST(SpeciesThermo, LegacyFitBelowItsDataHoldsCpAndAboveItEvaluatesThePolynomial) {
    // A Shomate-form fit of N2 in calories (NIST's coefficients divided by 4.184), 298-6000 K.
    const ThermoFit fit = ThermoFit::legacy({28.98641 / 4.184, 1.853978 / 4.184, -9.647459 / 4.184, 16.63537 / 4.184,
                                             0.000117 / 4.184, -8.671914 / 4.184, 226.4168 / 4.184});
    const SpeciesThermo legacy{{Interval{fit, 298.0, 6000.0}}};

    const auto at250 = legacy.eval(250.0);
    // Although the interval starts at 298 K, cp is held from 298.16 K downwards. At 250 K the
    // enthalpy is therefore 48.16 K times cp below the value there.
    const auto floor = fit.eval(298.16);
    EXPECT_FALSE(at250.in_range);
    EXPECT_EQ(at250.cp, floor.cp);
    EXPECT_DOUBLE_EQ(at250.h, floor.h - floor.cp * (298.16 - 250.0));

    // Above its data a legacy fit goes on using its polynomial, where a CEA fit would hold cp
    // constant. The point is still marked as out of range.
    const auto at6500 = legacy.eval(6500.0);
    EXPECT_FALSE(at6500.in_range);
    EXPECT_EQ(at6500.cp, fit.eval(6500.0).cp);
    EXPECT_EQ(at6500.h, fit.eval(6500.0).h);

    EXPECT_NEAR(legacy.eval(298.15).h, 0.0, 1.0);  // N2's heat of formation is zero
}

TEST(SpeciesThermo, AKeptSpanGivesTheValuesOfAFreshChoice) {
    // One span carried through temperatures that rise and fall across blends, joints, gaps, interval
    // bounds and the ends of the data: each value equals eval's without the span, to the bit.
    const auto fits = water();
    const ThermoFit n2 = ThermoFit::legacy({6.93, 0.44, -2.31, 3.98, 0.00003, -2.07, 54.1});
    const SpeciesThermo species[] = {
        fits,
        SpeciesThermo{{Interval{fits.intervals[0].fit, 200.0, 1000.0}, Interval{fits.intervals[1].fit, 1002.0, 6000.0}}},
        SpeciesThermo{{Interval{fits.intervals[0].fit, 200.0, 1000.0}, Interval{fits.intervals[1].fit, 800.0, 6000.0}}},
        SpeciesThermo{{Interval{n2, 298.0, 6000.0}}},
    };
    // The order matters: the list jumps between intervals and comes back, as from 3000 to 999 and
    // then 800 K, so a span left over from the previous temperature is often the wrong one. Values
    // on and just beside 990, 1000, 1010 and 298.16 K test the edges. Sorting the list would lose
    // most of this.
    const double temperatures[] = {500.0, 989.9, 990.0, 995.0,  1000.0, 1001.0, 1002.0, 1010.0, 1010.1, 3000.0,
                                   999.0, 800.0, 200.0, 150.0,  250.0,  298.16, 298.2,  6000.0, 5999.0, 7000.0,
                                   900.0, 850.0, 5990.0, 1011.0, 300.0, 1009.0, 991.0};
    for (std::size_t i = 0; i < std::size(species); ++i) {
        // Each species starts with a new span, since a span chosen for one set of intervals means
        // nothing for another.
        tavix_core::thermo::PlainSpan span;
        for (const double t : temperatures) {
            const tavix_core::thermo::TemperatureTerms terms(t);
            const auto kept = species[i].eval(terms, span);
            // The same terms are evaluated without a span, so any difference comes from the choice
            // that was kept and not from the temperature powers.
            const auto fresh = species[i].eval(terms);
            EXPECT_EQ(kept.cp, fresh.cp) << i << " at " << t;
            EXPECT_EQ(kept.h, fresh.h) << i << " at " << t;
            EXPECT_EQ(kept.s, fresh.s) << i << " at " << t;
            EXPECT_EQ(kept.in_range, fresh.in_range) << i << " at " << t;
        }
    }
}

TEST(SpeciesThermo, AnEmptyIntervalListIsAProgramFault) {
    // EXPECT_THROW also accepts a type derived from std::logic_error, so the exact exception type
    // is not fixed here.
    EXPECT_THROW(SpeciesThermo{}.eval(1000.0), std::logic_error);
}

TEST(SpeciesSet, PutsGasesFirstAndKeepsFileOrderWithinEachGroup) {
    using tavix_core::species::Phase;
    using tavix_core::species::Species;
    // Gases and condensed species alternate in the input. B and D move to the front in their own
    // order, and A and C follow in theirs, although one is solid and the other liquid: the
    // condensed phases form a single group.
    std::vector<Species> read(4);
    read[0].name = "A";
    read[0].phase = Phase::Solid;
    read[1].name = "B";
    read[1].phase = Phase::Gas;
    read[2].name = "C";
    read[2].phase = Phase::Liquid;
    read[3].name = "D";
    read[3].phase = Phase::Gas;
    const tavix_core::species::SpeciesSet set(std::move(read));
    ASSERT_EQ(set.size(), 4u);
    EXPECT_EQ(set[0].name, "B");
    EXPECT_EQ(set[1].name, "D");
    EXPECT_EQ(set[2].name, "A");
    EXPECT_EQ(set[3].name, "C");
    // The count also marks the border: indexes below 2 are gases, and the condensed species start
    // at 2.
    EXPECT_EQ(set.gas_count(), 2u);
}

}  // namespace
