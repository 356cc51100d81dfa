/*
 * Fits the burn-rate law r = a·(p / p_ref)^n by drawing a least-squares line through ln r against
 * ln p. Input that cannot define a line is refused with a message; a line that can be drawn but is
 * weakly supported is still returned, with its shortfalls listed. The JSON writers then turn the
 * result into an object.
 */
#include "tavix_eb/fit.hpp"

#include <algorithm>
#include <cmath>

#include "tavix_core/text.hpp"

namespace tavix_eb::fit {
namespace {

namespace json = tavix_core::json;

// Both logarithms need a finite number above zero; NaN and infinity are turned away as well.
bool usable(double value) {
    return std::isfinite(value) && value > 0.0;
}

// Names are compared after trimming and kept in the order first met, so " T1", "T1" and "" give
// the one name T1.
std::vector<std::string> distinct_tests(std::span<const Point> points) {
    std::vector<std::string> tests;
    for (const Point& point : points) {
        const std::string_view trimmed = tavix_core::text::trim(point.test);
        if (trimmed.empty() || std::find(tests.begin(), tests.end(), trimmed) != tests.end()) continue;
        tests.emplace_back(trimmed);
    }
    return tests;
}

}  // namespace

tavix_core::Result<Fit> fit_points(std::span<const Point> points, double p_ref_pa) {
    constexpr const char* same_pressure =
        "The points must be at different pressures, or there is nothing to find the exponent from.";
    if (points.size() < 3) {
        return tavix_core::fail(
            "At least three points are needed: two define a line exactly and say nothing about the "
            "scatter.");
    }
    for (const Point& point : points) {
        if (!usable(point.p_pa) || !usable(point.r_m_s)) {
            return tavix_core::fail("Every point needs a pressure and a rate above zero.");
        }
    }
    // The checks above guarantee that there are points to dereference and that no NaN upsets the
    // ordering.
    const auto [lowest, highest] = std::minmax_element(points.begin(), points.end(),
                                                       [](const Point& a, const Point& b) { return a.p_pa < b.p_pa; });
    const double p_min = lowest->p_pa;
    const double p_max = highest->p_pa;
    // Pressures whose logarithms are one number leave nothing to fit, though rounding in the mean could
    // leave Sxx a hair above zero.
    if (p_max == p_min || std::log(p_max) == std::log(p_min)) return tavix_core::fail(same_pressure);

    const double count = static_cast<double>(points.size());
    double x_sum = 0.0;
    double y_sum = 0.0;
    for (const Point& point : points) {
        x_sum += std::log(point.p_pa);
        y_sum += std::log(point.r_m_s);
    }
    const double x_mean = x_sum / count;
    const double y_mean = y_sum / count;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (const Point& point : points) {
        const double dx = std::log(point.p_pa) - x_mean;
        const double dy = std::log(point.r_m_s) - y_mean;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    // Written as a negation so that NaN is refused along with zero before the division by Sxx.
    if (!(sxx > 0.0)) return tavix_core::fail(same_pressure);

    Fit fit;
    fit.n = sxy / sxx;
    // ln r = b + n·ln p, r in m/s at p in Pa.
    const double b = y_mean - fit.n * x_mean;
    // This is the fitted rate at p_ref, turned from m/s to mm/s. Rates of 5, 7.07 and 10 mm/s at
    // 1, 2 and 4 MPa give n of about 0.5, and a of about 5 for a p_ref of 1 MPa or 10 for 4 MPa.
    fit.a_mm_s = 1000.0 * std::exp(b) * std::pow(p_ref_pa, fit.n);
    fit.p_ref_pa = p_ref_pa;
    // Syy is zero when the rates do not vary; the flat line then explains them fully, and dividing
    // would give no number.
    if (syy > 0.0) {
        double residual = 0.0;
        for (const Point& point : points) {
            const double miss = std::log(point.r_m_s) - (fit.n * std::log(point.p_pa) + b);
            residual += miss * miss;
        }
        // Rounding can carry the quotient slightly outside 0 to 1.
        fit.r2 = std::clamp(1.0 - residual / syy, 0.0, 1.0);
    } else {
        fit.r2 = 1.0;
    }
    fit.valid_pa = {p_min, p_max};
    fit.tests = distinct_tests(points);
    fit.point_count = points.size();
    fit.pressure_span = p_max / p_min;
    // The two tests are independent, so both shortfalls can be listed, and a value equal to its
    // minimum passes.
    if (fit.r2 < MIN_R2) fit.shortfalls.push_back({"low_r2", fit.r2, MIN_R2});
    if (fit.pressure_span < MIN_PRESSURE_SPAN) {
        fit.shortfalls.push_back({"narrow_pressure_span", fit.pressure_span, MIN_PRESSURE_SPAN});
    }
    return fit;
}

void to_json(json::Value& value, const Shortfall& shortfall) {
    value = json::Value::object();
    value["code"] = shortfall.code;
    value["got"] = json::number(shortfall.got);
    value["need"] = json::number(shortfall.need);
}

void to_json(json::Value& value, const Fit& fit) {
    json::Value valid = json::Value::array();
    for (const double pressure : fit.valid_pa) valid.push_back(json::number(pressure));
    value = json::Value::object();
    value["a_mm_s"] = json::number(fit.a_mm_s);
    value["n"] = json::number(fit.n);
    value["p_ref_pa"] = json::number(fit.p_ref_pa);
    value["r2"] = json::number(fit.r2);
    value["valid_pa"] = std::move(valid);
    value["tests"] = fit.tests;
    value["point_count"] = fit.point_count;
    value["pressure_span"] = json::number(fit.pressure_span);
    value["shortfalls"] = fit.shortfalls;
}

}  // namespace tavix_eb::fit
