#include "app/ballistics/burn_rate.hpp"

#include <cmath>
#include <utility>

#include "tavix_core/constants.hpp"

namespace ombrel_lib {

using tavix_core::burnrate::BurnFit;
using tavix_core::burnrate::BurnTest;

Result<BurnTest> read_burn_test(const json::Value& value) {
    BurnTest test;
    RecordFields fields(value, "BurnTest");
    fields.required("pressure_psi", read_number, test.pressure_psi);
    fields.required("rate_in_s", read_number, test.rate_in_s);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return test;
}

Result<std::vector<BurnTest>> read_burn_tests(const json::Value& value) {
    return read_list<BurnTest, read_burn_test>(value);
}

Result<BurnFit> read_burn_fit(const json::Value& value) {
    BurnFit fit;
    RecordFields fields(value, "BurnFit");
    fields.required("a", read_number, fit.a);
    fields.required("n", read_number, fit.n);
    fields.required("a_si", read_number, fit.a_si);
    fields.required("r_squared", read_number, fit.r_squared);
    fields.required("fitted", read_list<double, read_number>, fit.fitted);
    fields.required("tests_used", read_integer, fit.tests_used);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return fit;
}

Result<std::optional<BurnFit>> read_optional_burn_fit(const json::Value& value) {
    if (value.is_null()) return std::optional<BurnFit>{};
    auto fit = read_burn_fit(value);
    if (!fit) return std::move(fit).error();
    return std::optional<BurnFit>{std::move(*fit)};
}

tavix_core::Result<BurnFit> fit_burn_rate(std::span<const BurnTest> tests) {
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
    if (sxx < least_pressure_spread) {
        return tavix_core::fail("The firings must be at different pressures to find the exponent.");
    }

    BurnFit fit;
    fit.n = sxy / sxx;
    fit.a = std::exp(y_mean - fit.n * x_mean);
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
    for (const BurnTest& test : tests) fit.fitted.push_back(fit.a * std::pow(test.pressure_psi, fit.n));
    fit.a_si = fit.a * tavix_core::constants::MM_PER_IN * std::pow(tavix_core::constants::PSI_PER_MPA, fit.n);
    fit.tests_used = used;
    return fit;
}

Result<tavix_eb::fit::Point> read_point(const json::Value& value) {
    tavix_eb::fit::Point point;
    RecordFields fields(value, "Point");
    fields.required("p_pa", read_number, point.p_pa);
    fields.required("r_m_s", read_number, point.r_m_s);
    fields.optional("test", read_text, point.test);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return point;
}

Result<std::vector<tavix_eb::fit::Point>> read_points(const json::Value& value) {
    return read_list<tavix_eb::fit::Point, read_point>(value);
}

}  // namespace ombrel_lib
