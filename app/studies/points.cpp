/*
 * Turns one study value into one solved point. `point_at` decides what the value changes, builds
 * the ingredient weights and hands them to `solve_point`, whose result `point_from` flattens into
 * plottable figures. Two kinds of failure stay apart: a study that makes no sense is an error,
 * whereas a solve that fails at one value is an ordinary point with `ok` false. The functions
 * share no mutable state, and range checking is a separate step for the caller to run first.
 */
#include "app/studies/points.hpp"

#include <cmath>
#include <limits>

#include "app/formulation/solve.hpp"
#include "tavix_core/constants.hpp"

namespace ombrel_lib {

namespace json = tavix_core::json;
using tavix_core::ingredient::Ingredient;

// A failed point is written with zeros, not nulls, so a reader has to look at `ok` before using
// the figures.
json::Value to_json(const SweepPoint& point) {
    return json::Value{
        {"x", json::number(point.x)},
        {"ok", point.ok},
        {"isp_shifting", json::number(point.isp_shifting)},
        {"isp_frozen", json::number(point.isp_frozen)},
        {"cstar_shifting", json::number(point.cstar_shifting)},
        {"cstar_frozen", json::number(point.cstar_frozen)},
        {"chamber_t_k", json::number(point.chamber_t_k)},
        {"density_g_cc", json::number(point.density_g_cc)},
        {"density_isp", json::number(point.density_isp)},
        {"gamma", json::number(point.gamma)},
        {"mol_weight", json::number(point.mol_weight)},
        {"opt_expansion", json::number(point.opt_expansion)},
        {"oxygen_balance", json::number(point.oxygen_balance)},
        {"gas_yield", json::number(point.gas_yield)},
        {"impetus", json::number(point.impetus)},
    };
}

std::vector<double> evenly_spaced(double from, double to, std::uint64_t count) {
    std::vector<double> values;
    values.reserve(count);
    // A count of 1 would make this 0 and the only value 0/0, not a number; a count of 0 would wrap
    // around.
    const double last = static_cast<double>(count - 1);
    // From 0 to 10 with a count of 5 this gives 0, 2.5, 5, 7.5 and 10. Rounding may leave the last
    // value slightly off `to`.
    for (std::uint64_t i = 0; i < count; ++i) values.push_back((static_cast<double>(i) * (to - from)) / last + from);
    return values;
}

SweepPoint failed_point(double x) {
    SweepPoint point;
    point.x = x;
    return point;
}

SweepPoint point_from(const tavix_core::performance::SolveResult& result, double x) {
    SweepPoint point;
    point.x = x;
    point.ok = true;
    point.isp_shifting = result.shifting.isp_s;
    point.isp_frozen = result.frozen.isp_s;
    point.cstar_shifting = result.shifting.cstar_ft_s;
    point.cstar_frozen = result.frozen.cstar_ft_s;
    point.chamber_t_k = result.chamber.t_k;
    // A recipe with an ingredient of unknown density has no density (written as null), nor a density impulse.
    point.density_g_cc = result.density_known ? result.density_g_cc : std::numeric_limits<double>::quiet_NaN();
    // The recipe's own density times the shifting Isp, whatever density exponent the engine's rows use.
    point.density_isp = point.isp_shifting * point.density_g_cc;
    point.gamma = result.chamber.gamma;
    point.mol_weight = result.chamber.mol_weight;
    point.opt_expansion = result.shifting.opt_expansion;
    point.oxygen_balance = result.balance.oxygen_balance_pct;
    point.gas_yield = result.chamber.gas_moles / result.total_mass_g;
    // Uses the yield and temperature stored just above, so it must follow them. With R about
    // 8.314, 0.025 mol/g at 3000 K gives roughly 624 J/g.
    point.impetus = (tavix_core::constants::R_J * point.gas_yield) * point.chamber_t_k;
    return point;
}

SweepPoint solve_point(std::vector<std::pair<Ingredient, double>> items, const SolveRequest& base, double chamber_psi,
                       double x) {
    const auto solved = run_solve(std::move(items), base.database, base.allow_ions, chamber_psi, base.exit_psi);
    // The failure becomes a point here so that one bad value does not stop a whole study.
    if (solved) return point_from(*solved, x);
    return failed_point(x);
}

std::vector<std::pair<Ingredient, double>> with_percent(std::span<const ResolvedLine> lines, std::uint64_t target,
                                                        double percent) {
    double rest = 0.0;
    for (const ResolvedLine& line : lines) {
        if (line.id != target) rest += line.grams;
    }
    std::vector<std::pair<Ingredient, double>> items;
    items.reserve(lines.size());
    for (const ResolvedLine& line : lines) {
        // For lines of 60, 30 and 10 g with the first as target at 40 percent, `rest` is 40, so
        // the others become 60 x 30/40 = 45 g and 60 x 10/40 = 15 g.
        const double grams = line.id == target ? percent : (100.0 - percent) * (line.grams / rest);
        // At 0 percent this leaves out the target, and at 100 percent it leaves out all the
        // others.
        if (grams > 0.0) items.emplace_back(line.ingredient, grams);
    }
    return items;
}

tavix_core::Result<SweepPoint> point_at(std::span<const ResolvedLine> lines, const SolveRequest& base,
                                        std::string_view kind, double x, std::optional<std::uint64_t> target) {
    if (kind == PRESSURE_KIND) {
        std::vector<std::pair<Ingredient, double>> items;
        items.reserve(lines.size());
        for (const ResolvedLine& line : lines) items.emplace_back(line.ingredient, line.grams);
        // `x` is passed twice, as the chamber pressure to solve at and as the value recorded in
        // the point. The weights go in as resolved, and `target` is not looked at.
        return solve_point(std::move(items), base, x, x);
    }
    if (!target) return tavix_core::fail("Pick an ingredient to vary.");
    bool present = false;
    double rest = 0.0;
    for (const ResolvedLine& line : lines) {
        if (line.id == *target) {
            present = true;
        } else {
            rest += line.grams;
        }
    }
    if (!present) return tavix_core::fail("Pick an ingredient that is in the recipe.");
    // Written as a negation so that a `rest` that is not a number is refused too. This check
    // protects the division by `rest` in `with_percent`.
    if (!(rest > 0.0)) return tavix_core::fail("A mix study needs at least two ingredients.");
    return solve_point(with_percent(lines, *target, x), base, base.chamber_psi, x);
}

tavix_core::Result<void> check_range(std::string_view kind, double from, double to, double exit_psi) {
    if (!(std::isfinite(from) && std::isfinite(to) && from < to)) {
        return tavix_core::fail("The range start must be below the range end.");
    }
    if (kind == PRESSURE_KIND) {
        // Checking the start is enough, since the end is already known to lie above it. The same
        // reasoning lets the percentage test below look at one limit per end.
        if (!(from > exit_psi)) return tavix_core::fail("The pressure range must start above the exit pressure.");
    } else if (from < 0.0 || to > 100.0) {
        return tavix_core::fail("Percentages must be between 0 and 100.");
    }
    return tavix_core::ok();
}

}  // namespace ombrel_lib
