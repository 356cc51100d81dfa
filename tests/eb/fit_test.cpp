/*
 * Checks the burn-rate power law that fit_points finds from pressure and rate points, in pascals
 * and metres per second. Points come from on_law when the answer must be known exactly, and are
 * written out when scatter or bad values are wanted. Two outcomes are kept apart: a weak fit is
 * still returned, with its shortfalls listed, while points that cannot define a law are refused
 * with a message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_eb/fit.hpp"

namespace {

using tavix_eb::fit::Fit;
using tavix_eb::fit::fit_points;
using tavix_eb::fit::Point;

constexpr double MPA = 1e6;

// r = 5 mm/s · (P / 1 MPa)^0.4, in m/s.
Point on_law(double mpa, std::string test = "") {
    return {mpa * MPA, 0.005 * std::pow(mpa, 0.4), std::move(test)};
}

// For points the fit must accept; refusals are tested by calling fit_points directly. The
// reference pressure is 1 MPa, so a_mm_s is the fitted rate at 1 MPa, which is 5 for points from
// on_law.
Fit fitted(const std::vector<Point>& points) {
    auto result = fit_points(points, MPA);
    if (!result) ADD_FAILURE() << result.error().message;
    return std::move(result).value();
}

TEST(FitPoints, ThreePointsOnAnExactLawGiveItBack) {
    const Fit fit = fitted({on_law(2), on_law(4), on_law(8)});
    EXPECT_NEAR(fit.a_mm_s, 5.0, 1e-9);
    EXPECT_NEAR(fit.n, 0.4, 1e-12);
    EXPECT_EQ(fit.p_ref_pa, MPA);
    EXPECT_NEAR(fit.r2, 1.0, 1e-12);
    EXPECT_EQ(fit.valid_pa, (std::vector<double>{2 * MPA, 8 * MPA}));
    EXPECT_EQ(fit.point_count, 3u);
    // The span is the ratio of highest to lowest pressure, 8 / 2, not their difference.
    EXPECT_EQ(fit.pressure_span, 4.0);
    EXPECT_TRUE(fit.shortfalls.empty());
}

TEST(FitPoints, ANarrowSpanIsAShortfallEvenOnAPerfectLine) {
    const Fit fit = fitted({on_law(2), on_law(2.5), on_law(3)});
    EXPECT_NEAR(fit.r2, 1.0, 1e-12);
    ASSERT_EQ(fit.shortfalls.size(), 1u);
    // The span is 3 / 2 = 1.5 against a need of 2.0. A perfect R² does not make up for it.
    EXPECT_EQ(tavix_core::json::dump(tavix_core::json::Value(fit.shortfalls[0])),
              R"({"code":"narrow_pressure_span","got":1.5,"need":2.0})");
}

TEST(FitPoints, ScatterBelowTheLimitIsALowR2Shortfall) {
    // Rates 5, 9 and 5 mm/s at 1, 2 and 4 MPa: no exponent, and a line explains none of the scatter.
    const Fit fit = fitted({{1 * MPA, 0.005, ""}, {2 * MPA, 0.009, ""}, {4 * MPA, 0.005, ""}});
    // On logarithmic axes the three pressures are evenly spaced and the outer rates are equal, so
    // the slope is zero and the line is just the mean. Its residuals equal the whole scatter,
    // hence R² of 0. The span of 4 is enough, which leaves one shortfall.
    EXPECT_NEAR(fit.n, 0.0, 1e-12);
    EXPECT_NEAR(fit.r2, 0.0, 1e-12);
    ASSERT_EQ(fit.shortfalls.size(), 1u);
    EXPECT_EQ(fit.shortfalls[0].code, "low_r2");
    EXPECT_EQ(fit.shortfalls[0].need, 0.95);
}

TEST(FitPoints, LimitsAreMetAtEquality) {
    const Fit fit = fitted({on_law(1), on_law(1.5), on_law(2)});
    EXPECT_EQ(fit.pressure_span, 2.0);
    EXPECT_TRUE(fit.shortfalls.empty());
}

TEST(FitPoints, EqualRatesGiveNoExponentAndAPerfectFit) {
    const Fit fit = fitted({{1 * MPA, 0.004, ""}, {3 * MPA, 0.004, ""}, {9 * MPA, 0.004, ""}});
    EXPECT_EQ(fit.n, 0.0);
    // Equal rates have no scatter to explain, so the usual R² quotient would be 0 / 0. The result
    // must be exactly 1, not NaN.
    EXPECT_EQ(fit.r2, 1.0);
    EXPECT_NEAR(fit.a_mm_s, 4.0, 1e-12);
}

TEST(FitPoints, TestReferencesAreTrimmedAndKeptOnceCaseSensitively) {
    const Fit fit = fitted({on_law(2, "A1"), on_law(4, " A1 "), on_law(6, "a1"), on_law(8, ""), on_law(9, "\t")});
    // " A1 " trims to a reference already kept, "a1" differs by case and stays, and the empty and
    // tab-only ones leave no entry.
    EXPECT_EQ(fit.tests, (std::vector<std::string>{"A1", "a1"}));
}

TEST(FitPoints, RefusesPointsThatCannotGiveALaw) {
    const std::string three =
        "At least three points are needed: two define a line exactly and say nothing about the scatter.";
    const std::string above_zero = "Every point needs a pressure and a rate above zero.";
    const std::string different =
        "The points must be at different pressures, or there is nothing to find the exponent from.";
    // The next double above 5e6 is about 1e-9 away, a change far too small to move its logarithm
    // near 15.4. Comparing pressures alone would see two values here, yet the fit would have no
    // spread to divide by.
    const double one = 5 * MPA;
    struct Case {
        std::vector<Point> points;
        std::string message;
    };
    // NaN counts as not above zero, although a test for "zero or less" would let it through. The
    // zero rate sits beside two good points, so dropping it would produce the message about three
    // points instead.
    const Case cases[] = {
        {{on_law(2), on_law(4)}, three},
        {{}, three},
        {{on_law(2), on_law(4), {8 * MPA, 0.0, ""}}, above_zero},  // never skipped
        {{on_law(2), {-4 * MPA, 0.005, ""}, on_law(8)}, above_zero},
        {{on_law(2), {NAN, 0.005, ""}, on_law(8)}, above_zero},
        {{on_law(2), on_law(2), on_law(2)}, different},
        // Different doubles whose logarithms are one number.
        {{{one, 0.004, ""}, {std::nextafter(one, 1e300), 0.005, ""}, {one, 0.006, ""}}, different},
    };
    for (const Case& c : cases) {
        const auto result = fit_points(c.points, MPA);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(FitPoints, WritesItsKeysInOrder) {
    const Fit fit = fitted({on_law(2, "T1"), on_law(4), on_law(8)});
    tavix_core::json::Value written(fit);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a_mm_s", "n", "p_ref_pa", "r2", "valid_pa", "tests", "point_count",
                                              "pressure_span", "shortfalls"}));
    EXPECT_EQ(written["valid_pa"], (tavix_core::json::Value{2e6, 8e6}));
    // The dump shows that the count is written as an integer, 3 and not 3.0.
    EXPECT_EQ(tavix_core::json::dump(written["point_count"]), "3");
    EXPECT_EQ(tavix_core::json::dump(written["tests"]), R"(["T1"])");
}

}  // namespace
