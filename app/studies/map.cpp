/*
 * Solves a recipe over a grid of shares for two of its ingredients. A request is resolved to
 * weighed lines and checked, the grid of share pairs is laid out, and each pair is turned into a
 * recipe of its own and solved on the workers. A pair that allows no recipe still yields a cell,
 * so the result lines up with the grid. The sweep becomes an error only when the request is
 * refused or no cell at all was solved.
 */
#include "app/studies/map.hpp"

#include <algorithm>

#include "app/studies/workers.hpp"

namespace ombrel_lib {
namespace {

using tavix_core::ingredient::Ingredient;

bool has_line(std::span<const ResolvedLine> lines, std::uint64_t id) {
    return std::any_of(lines.begin(), lines.end(), [id](const ResolvedLine& line) { return line.id == id; });
}

}  // namespace

void fields(auto& each, json::Of<MapRequest> auto& request) {
    each.record("MapRequest");
    each.required("base", request.base, json::record_field<SolveRequest>);
    each.required("a", request.a, id_field);
    each.required("a_from", request.a_from, number_field);
    each.required("a_to", request.a_to, number_field);
    each.required("b", request.b, id_field);
    each.required("b_from", request.b_from, number_field);
    each.required("b_to", request.b_to, number_field);
    // Read as the ids are, with no limits applied here: map_grid brings the count into range, so 2
    // becomes 3 and 500 becomes 41.
    each.required("steps", request.steps, id_field);
}

Result<MapRequest> read_map_request(const json::Value& value) {
    return json::read_record<MapRequest>(value);
}

tavix_core::json::Value to_json(const MapCell& cell) {
    return tavix_core::json::Value{{"a", tavix_core::json::number(cell.a)},
                                   {"b", tavix_core::json::number(cell.b)},
                                   {"point", to_json(cell.point)}};
}

std::optional<std::vector<std::pair<Ingredient, double>>> with_two_percents(std::span<const ResolvedLine> lines,
                                                                            std::uint64_t a, double a_percent,
                                                                            std::uint64_t b, double b_percent) {
    // With lines a 68, b 20, c 9 and d 3 grams and shares of 70 and 12, the rest is 18 and the
    // others weigh 12 together, so c gets 9 / 12 x 18 = 13.5 and d gets 4.5; the four add up to
    // 100.
    const double rest = (100.0 - a_percent) - b_percent;
    // Written as a negated comparison so that a NaN share is turned away too, along with pairs
    // that reach or pass 100 together.
    if (!(rest >= MAP_MIN_REST)) return std::nullopt;
    double others = 0.0;
    for (const ResolvedLine& line : lines) {
        if (line.id != a && line.id != b) others += line.grams;
    }
    // Guards the division below, which would give NaN for weightless lines.
    if (!(others > 0.0)) return std::nullopt;
    std::vector<std::pair<Ingredient, double>> items;
    items.reserve(lines.size());
    for (const ResolvedLine& line : lines) {
        const double grams = line.id == a ? a_percent : line.id == b ? b_percent : (line.grams / others) * rest;
        // A share of 0 leaves its ingredient out of the cell's recipe altogether.
        if (grams > 0.0) items.emplace_back(line.ingredient, grams);
    }
    return items;
}

std::vector<std::pair<double, double>> map_grid(const MapRequest& request) {
    const std::uint64_t count = std::clamp(request.steps, MAP_MIN_STEPS, MAP_MAX_STEPS);
    const std::vector<double> a_values = evenly_spaced(request.a_from, request.a_to, count);
    std::vector<std::pair<double, double>> grid;
    grid.reserve(count * count);
    // b is the outer loop, which fixes the row order: with 3 steps, element 5 is row 1, column 2.
    for (const double b : evenly_spaced(request.b_from, request.b_to, count)) {
        for (const double a : a_values) grid.emplace_back(a, b);
    }
    return grid;
}

tavix_core::Result<std::vector<MapCell>> sweep_map(const AppState& state, const MapRequest& request,
                                                   std::size_t processors) {
    auto resolved = resolve_items(state, request.base.items);
    if (!resolved) return std::move(resolved).error();
    const auto& lines = *resolved;
    if (request.a == request.b) return tavix_core::fail("Pick two different ingredients.");
    if (!has_line(lines, request.a) || !has_line(lines, request.b)) {
        return tavix_core::fail("Pick ingredients that are in the recipe.");
    }
    // This counts lines, not weights. A third line that weighs nothing or repeats a or b gets past
    // it; every cell then fails and the last check reports that.
    if (lines.size() < 3) {
        return tavix_core::fail(
            "A two-ingredient map needs at least three ingredients, so the others can make up the rest.");
    }
    const double exit_psi = request.base.exit_psi;
    for (const auto& [from, to] : {std::pair{request.a_from, request.a_to}, std::pair{request.b_from, request.b_to}}) {
        if (auto range = check_range(INGREDIENT_KIND, from, to, exit_psi); !range) return std::move(range).error();
    }

    const auto grid = map_grid(request);
    // Keeps both shares, so a failed cell still knows its place on the map. It serves pairs
    // without a recipe and is also handed to par_map.
    const auto failed_cell = [](const std::pair<double, double>& shares) {
        return MapCell{shares.first, shares.second, failed_point(shares.first)};
    };
    auto cells = par_map(
        grid,
        [&](const std::pair<double, double>& shares) {
            const auto [a, b] = shares;
            auto items = with_two_percents(lines, request.a, a, request.b, b);
            if (!items) return failed_cell(shares);
            // Each cell owns its items and can give them away; the lines and the request are
            // shared between cells and only read. Chamber pressure is the base recipe's
            // throughout.
            return MapCell{a, b, solve_point(std::move(*items), request.base, request.base.chamber_psi, a)};
        },
        failed_cell, processors);

    if (std::none_of(cells.begin(), cells.end(), [](const MapCell& cell) { return cell.point.ok; })) {
        return tavix_core::fail("No point in these ranges could be solved.");
    }
    return cells;
}

}  // namespace ombrel_lib
