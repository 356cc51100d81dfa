#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/formulation/app_state.hpp"
#include "app/formulation/solve_request.hpp"
#include "app/studies/points.hpp"

// The two-ingredient map: the shares of two ingredients varied over a square grid, the others making up
// the rest in their proportions to each other, every cell on the parallel workers.
namespace ombrel_lib {

// The fewest and the most values per axis.
inline constexpr std::uint64_t MAP_MIN_STEPS = 3;
inline constexpr std::uint64_t MAP_MAX_STEPS = 41;
// A cell must leave at least this share, percent, for the other ingredients.
inline constexpr double MAP_MIN_REST = 1e-9;

struct MapRequest {
    SolveRequest base;
    std::uint64_t a = 0;  // varied along a row (the x axis)
    double a_from = 0.0;  // percent by weight
    double a_to = 0.0;
    std::uint64_t b = 0;  // varied from row to row (the y axis)
    double b_from = 0.0;
    double b_to = 0.0;
    std::uint64_t steps = 0;  // values per axis asked for
};

// One grid cell; a failed one has its point's `ok` false and every figure 0.
struct MapCell {
    double a = 0.0;    // percent of ingredient a
    double b = 0.0;    // percent of ingredient b
    SweepPoint point;  // its x is the cell's a
};

// From an object by key or an array of eight fields by position.
Result<MapRequest> read_map_request(const json::Value& value);

// {"a", "b", "point"}.
tavix_core::json::Value to_json(const MapCell& cell);

// The recipe of one cell: the `a` line(s) at `a_percent` grams, the `b` line(s) at `b_percent`, every other
// line at (its grams / others) x rest, others being their grams together and rest = (100 - a_percent) -
// b_percent; lines whose weight is not above 0 dropped. Nothing when rest is below MAP_MIN_REST or no
// other line carries weight.
std::optional<std::vector<std::pair<tavix_core::ingredient::Ingredient, double>>> with_two_percents(
    std::span<const ResolvedLine> lines, std::uint64_t a, double a_percent, std::uint64_t b, double b_percent);

// The n x n shares, row by row with a varying fastest: cell (a_j, b_i) is element i n + j, n being the
// steps within 3..41.
std::vector<std::pair<double, double>> map_grid(const MapRequest& request);

// Every cell in grid order, failed ones in their places, computed on min(cells, processors) workers.
// Errors in the order checked: the recipe's, "Pick two different ingredients.", "Pick ingredients that
// are in the recipe.", the three-ingredient rule, the ranges of a then b (`check_range`), and "No point in
// these ranges could be solved.".
tavix_core::Result<std::vector<MapCell>> sweep_map(const AppState& state, const MapRequest& request,
                                                   std::size_t processors);

}  // namespace ombrel_lib
