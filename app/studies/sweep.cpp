#include "app/studies/sweep.hpp"

#include <algorithm>

#include "app/studies/workers.hpp"

namespace ombrel_lib {
namespace {

Result<std::optional<std::uint64_t>> read_target(const json::Value& value) {
    if (value.is_null()) return std::optional<std::uint64_t>{};
    auto id = read_id(value);
    if (!id) return std::move(id).error();
    return std::optional<std::uint64_t>{*id};
}

}  // namespace

Result<SweepRequest> read_sweep_request(const json::Value& value) {
    SweepRequest request;
    RecordFields fields(value, "SweepRequest");
    fields.required("base", read_solve_request, request.base);
    fields.required("kind", read_text, request.kind);
    fields.optional("target", read_target, request.target);
    fields.required("from", read_number, request.from);
    fields.required("to", read_number, request.to);
    fields.required("steps", read_id, request.steps);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return request;
}

std::vector<double> sweep_values(double from, double to, std::uint64_t steps) {
    const std::uint64_t count = std::clamp(steps, SWEEP_MIN_POINTS, SWEEP_MAX_POINTS);
    std::vector<double> values;
    values.reserve(count);
    const double last = static_cast<double>(count - 1);
    for (std::uint64_t i = 0; i < count; ++i) values.push_back((static_cast<double>(i) * (to - from)) / last + from);
    return values;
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
        any_solved = any_solved || points.back().ok;
    }
    if (!any_solved) return tavix_core::fail("No point in this range could be solved.");
    return points;
}

}  // namespace ombrel_lib
