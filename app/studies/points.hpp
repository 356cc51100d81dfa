#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/formulation/solve_request.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/result.hpp"

// One study point: the recipe solved once with one thing changed (the chamber pressure, or one
// ingredient's share of the mix while the others keep their proportions to each other), and the
// figures the page plots for it.
namespace ombrel_lib {

// The kind text of a pressure study, compared exactly; every other text is an ingredient (mix) study.
inline constexpr std::string_view PRESSURE_KIND = "pressure";
// The kind the map and the optimisation vary shares with.
inline constexpr std::string_view INGREDIENT_KIND = "ingredient";

// The figures of one point. A point whose solve failed has `ok` false and every figure 0.
struct SweepPoint {
    double x = 0.0;  // the study value as asked: psi for a pressure point, percent by weight otherwise
    bool ok = false;
    double isp_shifting = 0.0;    // s
    double isp_frozen = 0.0;      // s
    double cstar_shifting = 0.0;  // ft/s
    double cstar_frozen = 0.0;    // ft/s
    double chamber_t_k = 0.0;
    double density_g_cc = 0.0;    // the recipe's density; not a number when the solve does not know it
    double density_isp = 0.0;     // isp_shifting x density_g_cc, s g/cc
    double gamma = 0.0;           // in the chamber
    double mol_weight = 0.0;      // g/mol, in the chamber
    double opt_expansion = 0.0;   // shifting flow
    double oxygen_balance = 0.0;  // percent
    double gas_yield = 0.0;       // chamber gas moles per gram of recipe, mol/g
    double impetus = 0.0;         // specific force R x gas_yield x chamber temperature, J/g
};

// Keys in declaration order, compact; a figure that is not finite is null.
tavix_core::json::Value to_json(const SweepPoint& point);

// `count` values (2 or more) evenly spaced from `from` to `to`: x_i = (i (to - from)) / (count - 1) + from, so
// the first is `from` exactly.
std::vector<double> evenly_spaced(double from, double to, std::uint64_t count);

// The failed point at `x`.
SweepPoint failed_point(double x);

// The figures of a solved recipe, at the study value `x`.
SweepPoint point_from(const tavix_core::performance::SolveResult& result, double x);

// Solves `items` with `run_solve` at `chamber_psi` and the exit pressure, database and ions of `base`. Any
// failure of the solve is the failed point; its text is not kept.
SweepPoint solve_point(std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> items,
                       const SolveRequest& base, double chamber_psi, double x);

// The recipe with the `target` line(s) at `percent` grams and every other line at (100 - percent) x (its
// grams / rest) grams, rest being the grams of the other lines; so the lines add up to 100 g and the target
// has `percent` percent by weight. A line whose new weight is not above 0 (NaN included) is dropped. The
// caller has checked that the target is among the lines and that rest is above 0.
std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> with_percent(std::span<const ResolvedLine> lines,
                                                                                std::uint64_t target, double percent);

// One point of a study over the resolved `lines` at the conditions of `base`: a pressure point (kind exactly
// "pressure") at chamber pressure `x` psi, else an ingredient point with `target` at `x` percent. An error
// text when the study cannot be made at all, whatever x: "Pick an ingredient to vary.", "Pick an ingredient
// that is in the recipe.", "A mix study needs at least two ingredients.". A solve that fails at this x is
// the failed point, not an error. Reads the lines only; holds no lock, so any number of points may run at
// once over the same lines.
tavix_core::Result<SweepPoint> point_at(std::span<const ResolvedLine> lines, const SolveRequest& base,
                                        std::string_view kind, double x, std::optional<std::uint64_t> target);

// The test of a study range: "The range start must be below the range end." (start not below the end, or
// either not finite), for a pressure study "The pressure range must start above the exit pressure.", for
// any other kind "Percentages must be between 0 and 100." (0 and 100 themselves pass). Nothing when the range
// is accepted.
tavix_core::Result<void> check_range(std::string_view kind, double from, double to, double exit_psi);

}  // namespace ombrel_lib
