#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/formulation/app_state.hpp"
#include "app/formulation/solve_request.hpp"
#include "app/studies/points.hpp"

// The sweep: one recipe solved at evenly spaced values of one parameter, the chamber pressure or one
// ingredient's share, every point on the parallel workers.
namespace ombrel_lib {

// The fewest and the most points a sweep solves, whatever it is asked for.
inline constexpr std::uint64_t SWEEP_MIN_POINTS = 2;
inline constexpr std::uint64_t SWEEP_MAX_POINTS = 201;

struct SweepRequest {
    SolveRequest base;
    std::string kind;                     // "pressure", or any other text for a mix study
    std::optional<std::uint64_t> target;  // the ingredient whose share is varied; a pressure study ignores it
    double from = 0.0;                    // psi, or percent by weight
    double to = 0.0;
    std::uint64_t steps = 0;  // the points asked for
};

// From an object by key or an array of six fields by position; `target` absent or null is none.
Result<SweepRequest> read_sweep_request(const json::Value& value);

// The study values: n = steps within 2..201, x_i = (i (to - from)) / (n - 1) + from, so the first is
// `from` exactly.
std::vector<double> sweep_values(double from, double to, std::uint64_t steps);

// The points in the order of their values, failed ones (ok false) in their places, computed on
// min(points, processors) workers. Errors in the order checked: the recipe's (`resolve_items`), the
// range's (`check_range`), the point's (`point_at`), and "No point in this range could be solved." when no
// point solved.
tavix_core::Result<std::vector<SweepPoint>> sweep(const AppState& state, const SweepRequest& request,
                                                  std::size_t processors);

}  // namespace ombrel_lib
