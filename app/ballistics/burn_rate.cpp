/*
 * Reads burn tests, burn laws and measured points from JSON records, and fits r = a·P^n to burn
 * tests by a least-squares line through ln r against ln P. The field lists give the record readers
 * their keys. The fit goes over the firings in passes, for the means, the spreads and the
 * residual, and one filter picks the same firings for these passes.
 */
#include "app/ballistics/burn_rate.hpp"

#include <cmath>
#include <utility>

#include "tavix_core/constants.hpp"

// The firings and laws as the page sends them.
namespace tavix_core::burnrate {

void fields(auto& each, json::Of<BurnTest> auto& test) {
    each.record("BurnTest");
    // Pressure stays ahead of rate, since the array form is read as [pressure, rate].
    each.required("pressure_psi", test.pressure_psi, ombrel_lib::number_field);
    each.required("rate_in_s", test.rate_in_s, ombrel_lib::number_field);
}

}  // namespace tavix_core::burnrate

namespace tavix_eb::fit {

void fields(auto& each, tavix_core::json::Of<Point> auto& point) {
    each.record("Point");
    each.required("p_pa", point.p_pa, ombrel_lib::number_field);
    each.required("r_m_s", point.r_m_s, ombrel_lib::number_field);
    each.optional("test", point.test, ombrel_lib::text_field);
}

}  // namespace tavix_eb::fit

namespace ombrel_lib {

using tavix_core::burnrate::BurnFit;
using tavix_core::burnrate::BurnTest;

Result<std::vector<BurnTest>> read_burn_tests(const json::Value& value) {
    return read_list<BurnTest, json::read_record<BurnTest>>(value);
}

Result<BurnFit> read_burn_fit(const json::Value& value) {
    return json::read_record<BurnFit>(value);
}

Result<std::optional<BurnFit>> read_optional_burn_fit(const json::Value& value) {
    return json::read_nullable<BurnFit>(json::read_record<BurnFit>, value);
}

tavix_core::Result<BurnFit> fit_burn_rate(std::span<const BurnTest> tests) {
    // Infinity is above zero too, hence the finiteness tests; a zero would send its logarithm to
    // minus infinity.
    const auto usable = [](const BurnTest& test) {
        return std::isfinite(test.pressure_psi) && test.pressure_psi > 0.0 && std::isfinite(test.rate_in_s) &&
               test.rate_in_s > 0.0;
    };
    double x_sum = 0.0;
    double y_sum = 0.0;
    std::uint64_t used = 0;
    for (const BurnTest& test : tests) {
        if (!usable(test)) continue;
        x_sum += std::log(test.pressure_psi);
        y_sum += std::log(test.rate_in_s);
        ++used;
    }
    if (used < 2) return tavix_core::fail("At least two test firings with pressure and burn rate are needed.");
    const double x_mean = x_sum / static_cast<double>(used);
    const double y_mean = y_sum / static_cast<double>(used);
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (const BurnTest& test : tests) {
        if (!usable(test)) continue;
        const double dx = std::log(test.pressure_psi) - x_mean;
        const double dy = std::log(test.rate_in_s) - y_mean;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    // Below this the pressures are one pressure as far as the logarithms can tell.
    constexpr double least_pressure_spread = 1e-9;
    // Firings at 1000 and 1000.01 psi give a spread of about 5e-11 and are refused; 1000 and 1001
    // psi give about 5e-7 and pass.
    if (sxx < least_pressure_spread) {
        return tavix_core::fail("The firings must be at different pressures to find the exponent.");
    }

    BurnFit fit;
    // Firings of 0.1 in/s at 100 psi and 0.2 in/s at 400 psi give n = ln 2 / ln 4 = 0.5 and a =
    // 0.1 / 100^0.5 = 0.01.
    fit.n = sxy / sxx;
    fit.a = std::exp(y_mean - fit.n * x_mean);
    // With syy at zero the quotient below would divide by zero; the rates are then equal and a
    // flat line meets them.
    if (syy > 0.0) {
        double residual = 0.0;
        for (const BurnTest& test : tests) {
            if (!usable(test)) continue;
            const double miss = std::log(test.rate_in_s) - (y_mean + fit.n * (std::log(test.pressure_psi) - x_mean));
            residual += miss * miss;
        }
        fit.r_squared = 1.0 - residual / syy;
    } else {
        fit.r_squared = 1.0;
    }
    fit.fitted.reserve(tests.size());
    // Not filtered, so that fitted[i] belongs to tests[i].
    for (const BurnTest& test : tests) fit.fitted.push_back(fit.a * std::pow(test.pressure_psi, fit.n));
    // Restates the coefficient for mm/s at MPa: the pressure factor leaves the power raised to n,
    // and n itself has no unit.
    fit.a_si = fit.a * tavix_core::constants::MM_PER_IN * std::pow(tavix_core::constants::PSI_PER_MPA, fit.n);
    fit.tests_used = used;
    return fit;
}

Result<std::vector<tavix_eb::fit::Point>> read_points(const json::Value& value) {
    return read_list<tavix_eb::fit::Point, json::read_record<tavix_eb::fit::Point>>(value);
}

}  // namespace ombrel_lib
