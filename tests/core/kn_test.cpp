#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "tavix_core/kn.hpp"

namespace {

using tavix_core::kn::Ballistics;
using tavix_core::kn::Bates;
using tavix_core::kn::PI;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

constexpr const char* outside = "Enter the grain outside diameter and length.";
constexpr const char* core = "The core diameter must be above zero and smaller than the grain outside diameter.";
constexpr const char* whole = "The number of grains must be a whole number.";

// A check's refusal text, or nothing when it passed.
std::optional<std::string> refusal(const tavix_core::Result<void>& checked) {
    if (checked) return std::nullopt;
    return checked.error().message;
}

TEST(Kn, GrainSetCheckAnswersTheFirstFailingTest) {
    struct Case {
        Bates grains;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {{2, 0, 4, 1, false}, core},         // no core given
        {{2, 0, 4, 1, true}, std::nullopt},  // an end burner needs none
        {{2, 2, 4, 1, false}, core},           {{2, 3, 4, 1, false}, core},
        {{0, 3, 4, 1, false}, outside},  // the outside diameter is tested before the core
        {{2, 1, 0, 1, false}, outside},        {{nan, 1, 4, 1, false}, outside},
        {{3, 1, 4.5, 2.5, false}, whole},      {{3, 1, 4.5, 0, false}, whole},
        {{3, 1, 4.5, -2, false}, whole},       {{3, 1, 4.5, nan, false}, whole},
        {{3, 1, 4.5, 3, false}, std::nullopt}, {{2, 0, 3, 0.5, true}, whole},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.grains.check()), c.message)
            << "od " << c.grains.od_in << " core " << c.grains.core_in << " length " << c.grains.length_in << " count "
            << c.grains.count << (c.grains.end_burner ? " end burner" : "");
    }
}

TEST(Kn, BallisticsCheckAnswersTheFirstFailingTest) {
    const std::string coefficient = "The burn rate coefficient must be above zero.";
    const std::string exponent =
        "The burn rate exponent must be below 1; at 1 or above the chamber pressure has no stable value.";
    const std::string density = "The recipe has no density, which Kn needs.";
    const std::string cstar = "The recipe has no c*. Solve it on the Formulation page first.";
    struct Case {
        Ballistics ballistics;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {{0.03, 0.35, 0.06, 4800}, std::nullopt},
        {{0.03, 0.99, 0.06, 4800}, std::nullopt},
        {{0.03, 0.0, 0.06, 4800}, std::nullopt},
        {{0.03, -0.2, 0.06, 4800}, std::nullopt},
        {{0.03, 1.0, 0.06, 4800}, exponent},
        {{0.03, nan, 0.06, 4800}, exponent},
        {{0, 0.35, 0, 4800}, coefficient},  // before the missing density
        {{INFINITY, 0.35, 0.06, 4800}, coefficient},
        {{0.03, 1.5, 0, 0}, exponent},
        {{0.03, 0.35, 0, 4800}, density},
        {{0.03, 0.35, 0.06, nan}, cstar},
        {{0.03, 0.35, 0.06, -4800}, cstar},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.ballistics.check()), c.message) << "a " << c.ballistics.a << " n " << c.ballistics.n << " density "
                                                   << c.ballistics.density_lb_in3 << " c* " << c.ballistics.cstar_ft_s;
    }
}

// Areas worked by hand: a BATES grain burns on both ends, (π/2)(od² − d²), and on its core, π·d·length.
TEST(Kn, WebAndBurningAreaOfBatesGrainsAndEndBurners) {
    struct Case {
        Bates grains;
        double web;
        double ignition;
        double burnout;
        double peak;
        double mean;
    };
    const Case cases[] = {
        // The core reaches the outside first; the area rises, then falls as the grains shorten.
        {{3, 1, 4.5, 2, false}, 1.0, 17 * PI, 15 * PI, 59.952034, 18 * PI},
        // The two ends meet first, leaving no core surface at burnout.
        {{3, 1, 1, 1, false}, 0.5, 5 * PI, 2.5 * PI, 5 * PI, 4 * PI},
        // One face burns at a time, whatever the count.
        {{2, 0, 3, 2, true}, 6.0, PI, PI, PI, PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "od " << c.grains.od_in << " length " << c.grains.length_in);
        ASSERT_TRUE(c.grains.check());
        EXPECT_DOUBLE_EQ(c.grains.web(), c.web);
        EXPECT_NEAR(c.grains.burning_area(0.0), c.ignition, 1e-12);
        EXPECT_NEAR(c.grains.burning_area(c.web), c.burnout, 1e-12);
        EXPECT_NEAR(tavix_core::kn::peak_area(c.grains), c.peak, 1e-6);
        EXPECT_NEAR(tavix_core::kn::mean_area(c.grains), c.mean, 1e-4);
    }
}

TEST(Kn, GridsStepFourHundredTimesAcrossTheWeb) {
    const Bates grains{3, 1, 4.5, 2, false};
    const auto ends = tavix_core::kn::endpoint_grid(grains.web());
    const auto middles = tavix_core::kn::midpoint_grid(grains.web());
    ASSERT_EQ(ends.size(), 401u);
    ASSERT_EQ(middles.size(), 400u);
    EXPECT_EQ(ends.front(), 0.0);
    EXPECT_EQ(ends.back(), 1.0);
    EXPECT_EQ(middles.front(), 0.00125);
    EXPECT_EQ(middles.back(), 0.99875);
    // The largest sample is the 168th point, 0.4175 in into the burn.
    EXPECT_EQ(ends[167], 0.4175);
    EXPECT_EQ(grains.burning_area(ends[167]), tavix_core::kn::peak_area(grains));
    EXPECT_LT(grains.burning_area(ends[166]), grains.burning_area(ends[167]));
    EXPECT_LT(grains.burning_area(ends[168]), grains.burning_area(ends[167]));
}

TEST(Kn, KnAndChamberPressureOfALaw) {
    const Ballistics ballistics{0.03, 0.35, 0.06, 4800};
    EXPECT_NEAR(ballistics.k(), 0.268540, 1e-6);
    EXPECT_NEAR(ballistics.kn_for(500), 211.506, 1e-3);
    EXPECT_NEAR(ballistics.kn_for(1000), 331.888, 1e-3);
    EXPECT_NEAR(ballistics.pressure_for(ballistics.kn_for(1000)), 1000, 1e-9);
}

TEST(Kn, VolumeOfTheSet) {
    EXPECT_NEAR(tavix_core::kn::volume({3, 1, 4.5, 2, false}), 18 * PI, 1e-12);
    // An end burner's core, if any is typed, plays no part.
    EXPECT_NEAR(tavix_core::kn::volume({2, 1, 3, 2, true}), 6 * PI, 1e-12);
}

}  // namespace
