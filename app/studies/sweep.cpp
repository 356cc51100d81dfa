/*
 * Solves one recipe at a row of evenly spaced values and returns the points in value order. The
 * recipe is resolved once and the range checked before any thread starts; the workers then share
 * the resolved lines read-only, and their results are gathered on the calling thread.
 */
#include "app/studies/sweep.hpp"

#include <algorithm>

#include "app/studies/workers.hpp"

namespace ombrel_lib {

void fields(auto& each, json::Of<SweepRequest> auto& request) {
    each.record("SweepRequest");
    each.required("base", request.base, json::record_field<SolveRequest>);
    each.required("kind", request.kind, text_field);
    each.optional("target", request.target, json::nullable(id_field));
    each.required("from", request.from, number_field);
    each.required("to", request.to, number_field);
    each.required("steps", request.steps, id_field);
}

Result<SweepRequest> read_sweep_request(const json::Value& value) {
    return json::read_record<SweepRequest>(value);
}

std::vector<double> sweep_values(double from, double to, std::uint64_t steps) {
    // Asking for 0 or 1 steps gives 2 values and asking for 1000 gives 201. The lower limit also
    // keeps `evenly_spaced` from dividing by zero.
    return evenly_spaced(from, to, std::clamp(steps, SWEEP_MIN_POINTS, SWEEP_MAX_POINTS));
}

tavix_core::Result<std::vector<SweepPoint>> sweep(const AppState& state, const SweepRequest& request,
                                                  std::size_t processors) {
    auto resolved = resolve_items(state, request.base.items);
    if (!resolved) return std::move(resolved).error();
    const auto& lines = *resolved;
    if (auto range = check_range(request.kind, request.from, request.to, request.base.exit_psi); !range) {
        return std::move(range).error();
    }

    const auto values = sweep_values(request.from, request.to, request.steps);
    auto results = par_map(
        values, [&](double x) { return point_at(lines, request.base, request.kind, x, request.target); },
        [](double x) { return tavix_core::Result<SweepPoint>(failed_point(x)); }, processors);

    std::vector<SweepPoint> points;
    points.reserve(results.size());
    bool any_solved = false;
    for (auto& result : results) {
        // The errors of a point hang on the kind, the target and the recipe alone: every point has the same.
        if (!result) return std::move(result).error();
        points.push_back(*result);
        // A sweep with some failed points is still a success; one solved point is enough.
        any_solved = any_solved || points.back().ok;
    }
    if (!any_solved) return tavix_core::fail("No point in this range could be solved.");
    return points;
}

}  // namespace ombrel_lib
