#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/formulation/app_state.hpp"
#include "app/formulation/solve_request.hpp"
#include "app/studies/points.hpp"

// The share of one ingredient at which the recipe performs best within a range: a coarse scan, then a
// golden-section refinement around the best scanned share.
namespace ombrel_lib {

// Shares in the coarse scan, and refinement passes after it: 41 + 2 + 24 = 67 points in all.
inline constexpr int OPTIMIZE_SCAN_POINTS = 41;
inline constexpr int OPTIMIZE_PASSES = 24;
// The golden-section ratio, to this many digits exactly.
inline constexpr double GOLDEN_RATIO_FRACTION = 0.61803398875;
// The objective that maximises the density impulse, compared exactly; any other text is the shifting Isp.
inline constexpr std::string_view DENSITY_ISP_OBJECTIVE = "density_isp";

struct OptimizeRequest {
    SolveRequest base;
    std::uint64_t target = 0;  // the ingredient whose share is varied
    double from = 0.0;         // percent by weight
    double to = 0.0;
    std::string objective;  // "density_isp", or anything else for the shifting Isp
};

// From an object by key or an array of four or five fields by position; `objective` may be left out.
Result<OptimizeRequest> read_optimize_request(const json::Value& value);

// One point at share x: a SweepPoint, or an error text that ends the search.
using SharePoint = std::function<tavix_core::Result<SweepPoint>(double x)>;

// The best point of `point` over [from, to], the points taken one after another: 41 evenly spaced shares,
// then 26 golden-section points between the neighbours of the best of them. A failed point scores minus
// infinity and ties keep the lower share. "No point in this range could be solved." when no scanned share
// solved; the first error of `point` as it is.
tavix_core::Result<SweepPoint> best_share(const SharePoint& point, double from, double to, std::string_view objective);

// The whole command: the recipe resolved, the range checked (kind "ingredient"), then `best_share` over
// `point_at`.
tavix_core::Result<SweepPoint> optimize(const AppState& state, const OptimizeRequest& request);

}  // namespace ombrel_lib
