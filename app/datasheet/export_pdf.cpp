/*
 * Turns a sheet request into the data a PDF sheet is drawn from, and saves the finished PDF.
 * build_sheet resolves the recipe, solves it and passes lines, result and prices to sheet_for,
 * which fills in the sheet without failing. The helpers treat unusable optional numbers as absent
 * or ideal, so a bad efficiency or a missing price does not stop the sheet.
 */
#include "app/datasheet/export_pdf.hpp"

#include <cmath>
#include <utility>

#include "app/ballistics/burn_rate.hpp"
#include "app/formulation/solve.hpp"
#include "app/platform/library.hpp"
#include "tavix_core/hazards.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {

// The order of the entries matters for a request given as an array, where a field is known by its
// place.
void fields(auto& each, json::Of<SheetRequest> auto& request) {
    each.record("SheetRequest");
    each.required("base", request.base, json::record_field<SolveRequest>);
    each.required("name", request.name, text_field);
    each.required("date", request.date, text_field);
    // An array must hold the law's place, if only as null; an object may leave the key out.
    each.optional("burn", request.burn, json::read_only(read_optional_burn_fit), json::held_in_arrays);
    each.optional("burn_estimated_eff", request.burn_estimated_eff, json::nullable(number_field));
    each.optional("cstar_eff", request.cstar_eff, json::nullable(number_field));
    each.optional("nozzle_eff", request.nozzle_eff, json::nullable(number_field));
    each.optional("fictitious", request.fictitious, boolean_field);
}

Result<SheetRequest> read_sheet_request(const json::Value& value) {
    return json::read_record<SheetRequest>(value);
}

}  // namespace ombrel_lib

namespace ombrel_lib::datasheet {
namespace {

// A delivered-performance factor the sheet can use: above 0 and at most 1; anything else is ideal.
double efficiency(const std::optional<double>& value) {
    // NaN fails both comparisons and so also gives 1.0. A factor of 0.95 is kept, while 95, a
    // percentage by mistake, counts as 1.0.
    return value && *value > 0.0 && *value <= 1.0 ? *value : 1.0;
}

}  // namespace

// The cost of one kilogram of the mix, in the currency of the price file. Ingredients without a
// price still count in the total weight, so the figure covers the priced part alone: 700 g at 2
// per kg with 300 g unpriced gives 1.40, with 1 of 2 lines priced.
std::optional<Cost> ingredient_cost(std::span<const ResolvedLine> lines, const PriceFile& prices) {
    double total_g = 0.0;
    for (const ResolvedLine& line : lines) total_g += line.grams;
    Cost cost{prices.currency, 0.0, 0, lines.size()};
    for (const ResolvedLine& line : lines) {
        const auto price = prices.per_kg.find(line.ingredient.name);
        if (price == prices.per_kg.end()) continue;
        cost.per_kg += line.grams / total_g * price->second;
        ++cost.priced;
    }
    // The weight is tested after the loop: dividing by a zero total yields a NaN or an infinity,
    // which is dropped here with the rest. The negated test also catches a NaN total. An empty
    // recipe ends here too, with nothing priced.
    if (cost.priced == 0 || !(total_g > 0.0)) return std::nullopt;
    return cost;
}

Sheet sheet_for(const SheetRequest& request, std::vector<ResolvedLine> lines,
                tavix_core::performance::SolveResult result, const PriceFile& prices) {
    Sheet sheet;
    sheet.name = request.name;
    sheet.date = request.date;
    sheet.database_label = request.base.database == LEGACY_DATABASE ? "Legacy 7-term fits" : "NASA CEA";
    sheet.chamber_psi = request.base.chamber_psi;
    sheet.exit_psi = request.base.exit_psi;
    // Needs the lines whole, so it comes before they are moved into the items.
    sheet.cost = ingredient_cost(lines, prices);
    sheet.items = engine_items(std::move(lines));
    // Works on the items just set and the solved chamber temperature, so it belongs after the
    // items and before the result is moved away.
    sheet.hazards = tavix_core::hazards::check(sheet.items, result.chamber.t_k);
    sheet.result = std::move(result);
    sheet.burn = request.burn;
    const auto& estimated = request.burn_estimated_eff;
    if (estimated && std::isfinite(*estimated) && *estimated > 0.0) sheet.burn_estimated = *estimated;
    sheet.cstar_eff = efficiency(request.cstar_eff);
    sheet.nozzle_eff = efficiency(request.nozzle_eff);
    if (request.fictitious) sheet.banner = std::string(FICTITIOUS_BANNER);
    return sheet;
}

tavix_core::Result<Sheet> build_sheet(const AppState& state, const SheetRequest& request) {
    auto resolved = resolve_items(state, request.base.items);
    if (!resolved) return std::move(resolved).error();
    auto lines = std::move(*resolved);
    std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> recipe;
    recipe.reserve(lines.size());
    // Copied, not moved: run_solve consumes its recipe, while sheet_for still needs the lines for
    // the cost and the items.
    for (const ResolvedLine& line : lines) recipe.emplace_back(line.ingredient, line.grams);
    auto solved = run_solve(std::move(recipe), request.base.database, request.base.allow_ions, request.base.chamber_psi,
                            request.base.exit_psi);
    if (!solved) return std::move(solved).error();
    return sheet_for(request, std::move(lines), std::move(*solved), get_prices());
}

// Replaces the characters Windows bars from file names, such as "A/B: 1" to "A-B- 1.pdf". They are
// all ASCII, so going byte by byte leaves the multi-byte characters of a UTF-8 name whole. A blank
// name falls back to a fixed one.
std::string suggested_file_name(std::string_view name) {
    const std::string_view trimmed = tavix_core::text::trim(name);
    if (trimmed.empty()) return "propellant.pdf";
    std::string stem(trimmed);
    for (char& c : stem) {
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '-';
    }
    return stem + ".pdf";
}

tavix_core::Result<void> save_pdf(const std::filesystem::path& path, std::string_view pdf) {
    // The user chose the path: a link there leads to the file they mean.
    const auto written = library::replace_file(path, pdf, {.follow_link = true});
    if (written) return tavix_core::ok();
    return tavix_core::fail("Could not save the PDF: " + written.error().cause);
}

}  // namespace ombrel_lib::datasheet
