/*
 * Searches a range of ingredient shares for the one that scores highest on a chosen figure. A
 * request is resolved and range-checked once, then each trial share is solved through a callback,
 * so the search itself knows nothing about recipes. An even scan finds the right neighbourhood and
 * a narrowing bracket refines it. Trials run one after another because each new share depends on
 * the scores before it.
 */
#include "app/studies/optimize.hpp"

#include <algorithm>
#include <limits>

namespace ombrel_lib {
namespace {

// A solved point's figure to maximise; a failed one never wins.
double score(const SweepPoint& point, bool density_isp) {
    if (!point.ok) return -std::numeric_limits<double>::infinity();
    return density_isp ? point.density_isp : point.isp_shifting;
}

// A later point wins only when strictly better; a comparison with NaN is not.
bool better(const SweepPoint& candidate, const SweepPoint& held, bool density_isp) {
    return score(candidate, density_isp) > score(held, density_isp);
}

}  // namespace

void fields(auto& each, json::Of<OptimizeRequest> auto& request) {
    each.record("OptimizeRequest");
    each.required("base", request.base, json::record_field<SolveRequest>);
    each.required("target", request.target, id_field);
    each.required("from", request.from, number_field);
    each.required("to", request.to, number_field);
    each.optional("objective", request.objective, text_field);
}

Result<OptimizeRequest> read_optimize_request(const json::Value& value) {
    return json::read_record<OptimizeRequest>(value);
}

tavix_core::Result<SweepPoint> best_share(const SharePoint& point, double from, double to, std::string_view objective) {
    const bool density_isp = objective == DENSITY_ISP_OBJECTIVE;
    const int last = OPTIMIZE_SCAN_POINTS - 1;
    const double step = (to - from) / last;

    SweepPoint best;
    int best_index = 0;
    for (int i = 0; i < OPTIMIZE_SCAN_POINTS; ++i) {
        // An error ends the whole search, while a share that merely fails to solve comes back as a
        // point with `ok` false and stays in the comparison.
        auto solved = point(i * step + from);
        if (!solved) return std::move(solved).error();
        const SweepPoint& candidate = *solved;
        // The first point is held even if it failed, so `best` always comes from a real trial.
        if (i == 0 || better(candidate, best, density_isp)) {
            best = candidate;
            best_index = i;
        }
    }
    if (!best.ok) return tavix_core::fail("No point in this range could be solved.");

    // The clamps keep the bracket inside the range. From 0 to 80 the step is 2, so a best index of
    // 10 gives 18 to 22, while index 0 gives 0 to 2.
    double lo = from + std::max(best_index - 1, 0) * step;
    double hi = from + std::min(best_index + 1, last) * step;
    const double r = GOLDEN_RATIO_FRACTION;
    // The two inner points of the bracket, lower one (C) first.
    double x_lower = hi - r * (hi - lo);
    auto lower = point(x_lower);
    if (!lower) return std::move(lower).error();
    double x_upper = lo + r * (hi - lo);
    auto upper = point(x_upper);
    if (!upper) return std::move(upper).error();

    for (int pass = 0; pass < OPTIMIZE_PASSES; ++pass) {
        const double lower_score = score(*lower, density_isp);
        const double upper_score = score(*upper, density_isp);
        // Equal scores move the bracket down; a NaN moves it up.
        if (lower_score >= upper_score) {
            // The ratio lets the surviving inner point serve again, so a pass costs one solve.
            // With 18 to 22 and inner points near 19.53 and 20.47, `hi` becomes 20.47, 19.53
            // becomes the upper point and only about 18.94 is new. The old values must be moved
            // across before `x_lower` and `lower` are overwritten.
            hi = x_upper;
            upper = std::move(lower);
            x_upper = x_lower;
            x_lower = hi - r * (hi - lo);
            lower = point(x_lower);
            if (!lower) return std::move(lower).error();
        } else {
            lo = x_lower;
            lower = std::move(upper);
            x_lower = x_upper;
            x_upper = lo + r * (hi - lo);
            upper = point(x_upper);
            if (!upper) return std::move(upper).error();
        }
    }

    // Ties keep the scanned point, then the lower inner point.
    SweepPoint chosen = best;
    if (better(*lower, chosen, density_isp)) chosen = *lower;
    if (better(*upper, chosen, density_isp)) chosen = *upper;
    return chosen;
}

tavix_core::Result<SweepPoint> optimize(const AppState& state, const OptimizeRequest& request) {
    auto resolved = resolve_items(state, request.base.items);
    if (!resolved) return std::move(resolved).error();
    const auto& lines = *resolved;
    if (auto range = check_range(INGREDIENT_KIND, request.from, request.to, request.base.exit_psi); !range) {
        return std::move(range).error();
    }
    // The lambda borrows `lines` and `request`, which is sound because `best_share` finishes
    // before this function returns.
    return best_share([&](double x) { return point_at(lines, request.base, INGREDIENT_KIND, x, request.target); },
                      request.from, request.to, request.objective);
}

}  // namespace ombrel_lib
