/*
 * Lays out a propellant data sheet on a single page and returns the bytes of its PDF. `render`
 * draws the header, the title and the formulation table first, and the end of that table decides
 * where everything below it goes. `place_lower_blocks` tries one plan after another by arithmetic
 * alone and returns a `Below`, from which the remaining blocks take their positions. Planning and
 * drawing have to agree on row heights, offsets and the conditions under which a block appears, so
 * a change to one needs the same change in the other.
 */
#include "app/datasheet/sheet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "tavix_core/constants.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::datasheet {
namespace {

using tavix_core::performance::NozzlePoint;
using tavix_core::performance::SolveResult;
using tavix_core::performance::StateResult;

const Colour DARK{0.059, 0.106, 0.176};
const Colour GREY{0.36, 0.42, 0.51};
const Colour ORANGE{0.949, 0.333, 0.106};
const Colour RED{0.753, 0.145, 0.102};
const Colour BLUE{0.165, 0.471, 0.839};
const Colour PALE_BLUE{0.62, 0.69, 0.78};
const Colour RULE{0.82, 0.85, 0.89};
const Colour WHITE{1.0, 1.0, 1.0};

// The maker's wordmark, its two halves in two colours, and its web address.
constexpr std::string_view WORDMARK_FIRST = "VEL";
constexpr std::string_view WORDMARK_SECOND = "MORA";
constexpr std::string_view MAKER_ADDRESS = "velmora.com";

using tavix_core::constants::G0_FT_S2_FIVE_FIGURES;
using tavix_core::constants::G_CC_PER_LB_IN3;
using tavix_core::constants::KG_PER_LB;
using tavix_core::constants::METRES_PER_FOOT;

// Nothing is drawn below this baseline but the footer (its rule is at 746, its lines at 758 and 768, the
// warning line at 740).
constexpr double LOWEST_BASELINE = 730.0;
// `HAZARD_ROW` and `PRODUCT_ROW` are used both to plan the page and to draw the rows.
// `INGREDIENT_ROW` needs no planning, since the formulation table reports its own end.
constexpr double HAZARD_ROW = 11.5;
constexpr double INGREDIENT_ROW = 12.5;
constexpr double PRODUCT_ROW = 11.5;
constexpr std::size_t MOST_INGREDIENT_ROWS = 12;
constexpr std::size_t MOST_PRODUCT_ROWS = 8;
constexpr std::size_t FEWEST_PRODUCT_ROWS = 4;

// The baseline of the last of `rows` product rows under a column title at `y`.
double products_end(double y, std::size_t rows) {
    // The first row is 13 below the title, so eight rows under a title at 100 end at 193.5. The
    // count is made a double before the subtraction, which keeps it from wrapping.
    return y + 13.0 + PRODUCT_ROW * (static_cast<double>(rows) - 1.0);
}

// How the blocks under the formulation share the height left above the footer. The formulation keeps
// its rows: it is what the sheet is for. What Ombrel shows anyway gives way instead, in this order: the
// products columns lose rows down to four, the hazard list ends early on the line that counts the rest,
// and last the chart gives its place beside the nozzle table to the two products columns, one above the
// other.
struct Plan {
    std::size_t product_rows = MOST_PRODUCT_ROWS;
    bool products_beside_nozzle = false;
};

// Where the blocks under the formulation table sit, all from where that table ends.
struct Below {
    Plan plan;
    double key_results;   // the key results heading
    double tiles;         // the top of the first row of tiles
    double nozzle;        // the nozzle performance heading
    double heads;         // the nozzle table's column heads, and the chart's title
    double products;      // the combustion products heading (unused beside the nozzle table)
    Point chamber;        // the chamber products column's title
    Point exhaust;        // the exhaust products column's title
    double transport;     // the gas transport line
    double burn;          // the burn rate heading
    double hazards;       // the hazard flags heading
    double first_hazard;  // the first hazard row
};

// Adds up the positions from top to bottom without drawing anything, so it can be called for one
// plan after another. Space is set aside for the plan's product rows even if a composition has
// fewer species.
Below below(double formulation_end, bool transport_line, Plan plan) {
    Below at{};
    at.plan = plan;
    at.key_results = formulation_end + 24.0;
    at.tiles = at.key_results + 10.0;
    // The two rows of tiles are 42 apart and the lowest text of a tile is 37 under its top, so the
    // tiles end 79 down and 23 points stay free before the heading.
    at.nozzle = at.tiles + 102.0;
    at.heads = at.nozzle + 16.0;
    // Clears the taller of the two blocks above: the chart's legend is 114 below `heads`, and the
    // eighth row of the nozzle table is 104 below it.
    at.products = at.heads + 128.0;
    double last_product;
    if (plan.products_beside_nozzle) {
        at.chamber = {318.0, at.heads};
        // With four rows the chamber column ends 47.5 below its title, and the exhaust title
        // follows 63 below it. Both columns start at 318, to the right of the nozzle table, which
        // ends at 290.
        at.exhaust = {318.0, products_end(at.heads, plan.product_rows) + 15.5};
        last_product = products_end(at.exhaust.y, plan.product_rows);
    } else {
        at.chamber = {40.0, at.products + 17.0};
        at.exhaust = {318.0, at.products + 17.0};
        last_product = products_end(at.chamber.y, plan.product_rows);
    }
    at.transport = last_product + 15.5;
    // With a gas transport line the heading comes 18 below that line; without one it moves up by
    // 10.
    at.burn = last_product + (transport_line ? 33.5 : 23.5);
    // The 17 is the step from heading to first line in `burn_rate`. Its lowest line is 29 further
    // down, and the 52 is set aside even when there is no fit to print.
    at.hazards = at.burn + 17.0 + 52.0;
    at.first_hazard = at.hazards + 15.0;
    return at;
}

// The hazard rows drawn from a first row at `y`: all of them while they fit above the footer, otherwise
// one row fewer than fits (at least one), so that a last line can count the rest.
std::size_t hazard_rows(std::size_t count, double y) {
    // The lower bound is applied before the cast, because a negative double has no valid
    // conversion to an unsigned type. From a first row at 660 there are 70 points, room for six
    // rows: six hazards are all listed, while seven give five rows and a count.
    const auto fit = static_cast<std::size_t>(std::max(1.0, std::floor((LOWEST_BASELINE - y) / HAZARD_ROW)));
    return count <= fit ? count : std::max<std::size_t>(fit - 1, 1);
}

// The baseline of the lowest line under the products: the last hazard row or the line counting the rest,
// or without hazards the last line of the burn-rate block.
double lowest_line(const Sheet& sheet, const Below& at) {
    // The fitted block has a note 29 below its first line; the text for a missing fit is a single
    // line.
    if (sheet.hazards.empty()) return at.burn + 17.0 + (sheet.burn ? 29.0 : 0.0);
    const std::size_t rows = hazard_rows(sheet.hazards.size(), at.first_hazard);
    // The list is not empty here, so there is at least one line and the subtraction below cannot
    // wrap.
    const std::size_t lines = rows + (rows < sheet.hazards.size() ? 1 : 0);
    return at.first_hazard + HAZARD_ROW * static_cast<double>(lines - 1);
}

// The first plan, in the order things give way, under which every hazard is listed and nothing runs into
// the footer; failing that, the first under which the list at least ends on its count above the footer.
// Beside the nozzle table there is room for everything even under the longest formulation.
Below place_lower_blocks(const Sheet& sheet, double formulation_end) {
    // The same test decides in `render` whether the gas transport line is drawn.
    const bool transport = sheet.result.transport.chamber.has_value();
    // Four ingredients without a cost line end at 192. With a transport line and eight product
    // rows the first hazard row is then at 700, which leaves room for two; three hazards therefore
    // bring the plan down to seven rows, a first row at 688.5 and room for three. The unsigned
    // counter cannot wrap as long as the fewest rows stay above zero.
    for (std::size_t rows = MOST_PRODUCT_ROWS; rows >= FEWEST_PRODUCT_ROWS; --rows) {
        const Below at = below(formulation_end, transport, {rows, false});
        // An empty hazard list passes this test, so only the burn rate block decides then.
        const bool every_hazard = hazard_rows(sheet.hazards.size(), at.first_hazard) == sheet.hazards.size();
        if (every_hazard && lowest_line(sheet, at) <= LOWEST_BASELINE) return at;
    }
    // Reached when no row count lets the whole list in. Here a shortened list is accepted,
    // provided its count line is still above the footer.
    const Below fewest = below(formulation_end, transport, {FEWEST_PRODUCT_ROWS, false});
    if (lowest_line(sheet, fewest) <= LOWEST_BASELINE) return fewest;
    return below(formulation_end, transport, {FEWEST_PRODUCT_ROWS, true});
}

// "15.00" -> "15", "14.70" -> "14.7".
std::string short_pressure(double psi) {
    // Two decimals always bring a point for a finite value, and that point stops the loop below
    // before it reaches the whole part: "100.00" becomes "100." and then "100", not "1".
    std::string text = fixed(psi, 2);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Only the bytes 32 to 126: a currency sign outside them is left out, not replaced.
std::string printable_only(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Bytes of 0x80 and above fail this test whether `char` is signed or not, so a multi-byte
        // currency sign disappears as a whole. `ascii` would turn it into "?".
        if (c >= 32 && c <= 126) out += c;
    }
    return out;
}

void header(Page& page, const Sheet& sheet) {
    page.fill_colour(DARK);
    // Rectangles count y from the bottom edge, so this one covers the top 58 points, while the
    // text calls below count from the top.
    page.fill_rectangle(0, 734, 612, 58);
    page.two_colour_text(18, 40, 756, WHITE, WORDMARK_FIRST, ORANGE, WORDMARK_SECOND);
    page.text_right(true, WHITE, "Propellant Data Sheet", 572, 30, 11);
    page.text_right(false, PALE_BLUE, fmt::format("Ombrel  |  {}", MAKER_ADDRESS), 572, 43, 8);
    // The text above has changed the fill colour, so it must be set again before the stripe.
    page.fill_colour(ORANGE);
    page.fill_rectangle(0, 731.5, 612, 2.5);
    // The bar reaches from 718.5 up to 731.5, where the orange stripe begins. It fits in the gap
    // above the title, so nothing else moves when there is a banner.
    if (sheet.banner) {
        page.fill_colour(RED);
        page.fill_rectangle(0, 718.5, 612, 13);
        page.text(true, WHITE, *sheet.banner, 40, 69.8, 8);
    }
}

void title_and_conditions(Page& page, const Sheet& sheet) {
    const std::string_view trimmed = tavix_core::text::trim(sheet.name);
    const std::string_view title = trimmed.empty() ? std::string_view("Untitled propellant") : trimmed;
    // 532 is the width between the margins at 40 and 572; a longer name is cut and ends in dots.
    page.text(true, DARK, fit_text(title, true, 18, 532), 40, 88, 18);
    page.text(false, GREY,
              fmt::format("Chamber {} psi  |  Exit {} psi  |  {} product database  |  {}", thousands(sheet.chamber_psi),
                          short_pressure(sheet.exit_psi), sheet.database_label, sheet.date),
              40, 103, 9);
}

// Returns where the table ends.
double formulation(Page& page, const Sheet& sheet) {
    page.heading("Formulation", 126);
    page.text(false, GREY, "Ingredient", 40, 142, 8);
    page.text_right(false, GREY, "Mass %", 382, 142, 8);
    page.text_right(false, GREY, "Density g/cc", 452, 142, 8);
    page.text_right(false, GREY, "Heat of formation cal/g", 572, 142, 8);
    double total_g = 0.0;
    // The total covers every ingredient, including those past the row limit, so the percentages
    // printed are shares of the whole recipe: 700 g of 1,000 g reads 70.00 however many rows are
    // shown.
    for (const auto& [ingredient, grams] : sheet.items) total_g += grams;
    const std::size_t shown = std::min(sheet.items.size(), MOST_INGREDIENT_ROWS);
    // Starts at the baseline of the column heads and is moved on before each row is drawn, so the
    // first row is at 154.5 and `y` stays on the last line written.
    double y = 142.0;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [ingredient, grams] = sheet.items[i];
        y += INGREDIENT_ROW;
        page.text(false, DARK, fit_text(ingredient.name, false, 9.5, 282), 40, y, 9.5);
        page.text_right(true, DARK, fixed(100.0 * grams / total_g, 2), 382, y, 9.5);
        // Not above 0, NaN included, is a density nobody gave.
        const double density = ingredient.density_g_cc;
        page.text_right(false, DARK, density > 0 ? fixed(density, 3) : "-", 452, y, 9.5);
        page.text_right(false, DARK, thousands(ingredient.dhf_cal_g), 572, y, 9.5);
    }
    if (shown < sheet.items.size()) {
        page.text(false, GREY, fmt::format("... and {} more ingredients", sheet.items.size() - shown), 40,
                  y + INGREDIENT_ROW, 8.5);
        // This line counts towards the returned end, or the key results heading would sit one row
        // too close.
        y += INGREDIENT_ROW;
    }
    if (sheet.cost) {
        const Cost& cost = *sheet.cost;
        const std::string currency = printable_only(cost.currency);
        y += 13.5;
        std::string counts;
        // The sentence begins with a space because it is put straight after the full stop of the
        // cost line; with every ingredient priced it stays empty.
        if (cost.priced < cost.counted) {
            counts = fmt::format(" Counts {} of {} ingredients; the rest have no price.", cost.priced, cost.counted);
        }
        // The price per pound is the smaller number, as a pound is about 0.4536 kg: 10.00 per kg
        // gives 4.54 per lb.
        page.text(false, GREY,
                  fmt::format("Ingredient cost: {0}{1} per kg of propellant ({0}{2} per lb).{3}", currency,
                              fixed(cost.per_kg, 2), fixed(cost.per_kg * KG_PER_LB, 2), counts),
                  40, y, 8.5);
    }
    return y;
}

struct Tile {
    std::string label;
    std::string value;
    std::string sub_line;
};

void key_results(Page& page, const Sheet& sheet, const Below& at) {
    const SolveResult& r = sheet.result;
    // An efficiency of 1 means ideal. One value below 1 is enough for the heading to name both,
    // while the c* tile looks only at its own.
    const bool delivered = sheet.cstar_eff < 1.0 || sheet.nozzle_eff < 1.0;
    page.heading(delivered ? fmt::format("Key results (ideal; delivered at {}% c* and {}% nozzle efficiency)",
                                         fixed(100.0 * sheet.cstar_eff, 0), fixed(100.0 * sheet.nozzle_eff, 0))
                           : std::string("Key results (ideal)"),
                 at.key_results);
    const double cstar = r.shifting.cstar_ft_s;
    const std::string unknown = "unknown";
    // Specific impulse is scaled by both efficiencies, characteristic velocity by the c* one
    // alone: an ideal 250 s at 0.96 and 0.95 is delivered as 228.0 s. Where the density is not
    // known, both tiles that need it say "unknown" instead of showing a number.
    const Tile tiles[8] = {
        {"Specific impulse, shifting", fixed(r.shifting.isp_s, 1) + " s",
         delivered
             ? fmt::format("delivered {} s  |  frozen {} s",
                           fixed(r.shifting.isp_s * sheet.cstar_eff * sheet.nozzle_eff, 1), fixed(r.frozen.isp_s, 1))
             : "frozen " + fixed(r.frozen.isp_s, 1) + " s"},
        {"Characteristic velocity c*", thousands(cstar) + " ft/s",
         sheet.cstar_eff < 1.0 ? fmt::format("delivered {} ft/s  |  {} m/s", thousands(sheet.cstar_eff * cstar),
                                             thousands(cstar * METRES_PER_FOOT))
                               : fmt::format("{} m/s  |  Isp* {} s", thousands(cstar * METRES_PER_FOOT),
                                             fixed(cstar / G0_FT_S2_FIVE_FIGURES, 1))},
        {"Chamber temperature", thousands(r.chamber.t_k) + " K", thousands(r.chamber.t_k * 1.8 - 459.67) + " F"},
        {"Density", r.density_known ? fixed(r.density_g_cc / G_CC_PER_LB_IN3, 5) + " lb/in3" : unknown,
         (r.density_known ? fixed(r.density_g_cc, 4) + " g/cc" : unknown) + "  |  O balance " +
             signed_one(r.balance.oxygen_balance_pct) + "%"},
        {"Ratio of specific heats", fixed(r.chamber.gamma, 4),
         fmt::format("exit {}  |  nozzle exponent {}", fixed(r.exhaust.gamma, 4),
                     fixed(r.shifting.isentropic_exponent, 4))},
        {"Molecular weight", fixed(r.chamber.mol_weight, 3) + " g/mol",
         "exit " + fixed(r.exhaust.mol_weight, 3) + " g/mol"},
        {"Optimum expansion ratio", fixed(r.shifting.opt_expansion, 2),
         "exit temperature " + thousands(r.exhaust.t_k) + " K"},
        {"Density impulse", r.density_known ? fixed(r.density_g_cc * r.shifting.isp_s, 1) + " s g/cc" : unknown,
         "thrust coefficient " + fixed(r.shifting.thrust_coefficient, 3)},
    };
    for (std::size_t k = 0; k < 8; ++k) {
        // The order of the array is the order on the page, four tiles to a row: index 5 is the
        // second tile of the second row, at x 173 and 42 below the first row. Tiles are 133 apart
        // and their values are cut at 127, which leaves a gap of 6.
        const double x = 40.0 + 133.0 * static_cast<double>(k % 4);
        const double top = at.tiles + 42.0 * static_cast<double>(k / 4);
        page.text(false, GREY, tiles[k].label, x, top + 12, 7.5);
        page.text(true, DARK, fit_text(tiles[k].value, true, 12.5, 127), x, top + 27, 12.5);
        page.text(false, GREY, fit_text(tiles[k].sub_line, false, 7.5, 127), x, top + 37, 7.5);
    }
}

void nozzle_table(Page& page, const SolveResult& r, const Below& at) {
    page.text_right(false, GREY, "Frozen", 230, at.heads, 8);
    page.text_right(false, GREY, "Shifting", 290, at.heads, 8);
    // Throat pressures are held in atmospheres and converted as the rows are built.
    const double psi = tavix_core::constants::PSI_PER_ATM;
    struct Row {
        const char* label;
        std::string frozen;
        std::string shifting;
    };
    std::vector<Row> rows = {
        {"Specific impulse (s)", fixed(r.frozen.isp_s, 1), fixed(r.shifting.isp_s, 1)},
        {"c* (ft/s)", thousands(r.frozen.cstar_ft_s), thousands(r.shifting.cstar_ft_s)},
        {"Throat temperature (K)", thousands(r.frozen.throat_t_k), thousands(r.shifting.throat_t_k)},
        {"Throat pressure (psi)", fixed(r.frozen.throat_p_atm * psi, 1), fixed(r.shifting.throat_p_atm * psi, 1)},
        {"Optimum expansion ratio", fixed(r.frozen.opt_expansion, 2), fixed(r.shifting.opt_expansion, 2)},
        {"Exit temperature (K)", thousands(r.frozen.exit_t_k), thousands(r.shifting.exit_t_k)},
        {"Isentropic exponent", fixed(r.frozen.isentropic_exponent, 4), fixed(r.shifting.isentropic_exponent, 4)},
    };
    // Present only when the solve has this result. Its value goes in the frozen column, and the
    // empty text keeps the shifting column blank.
    if (r.frozen_at_throat)
        rows.push_back({"Isp, frozen from the throat (s)", fixed(r.frozen_at_throat->isp_s, 1), ""});
    for (std::size_t k = 1; k <= rows.size(); ++k) {
        const double y = at.heads + 13.0 * static_cast<double>(k);
        page.text(false, DARK, rows[k - 1].label, 40, y, 9);
        page.text_right(false, DARK, rows[k - 1].frozen, 230, y, 9);
        page.text_right(true, DARK, rows[k - 1].shifting, 290, y, 9);
    }
}

void gas_transport(Page& page, const tavix_core::performance::TransportSet& transport, double y) {
    // Takes a pointer to a member, so viscosity and Prandtl number share the same code. A station
    // without values prints "-"; only the chamber's presence is checked by the caller.
    const auto three = [&](double tavix_core::transport::Transport::*member, int decimals) {
        const auto one = [&](const std::optional<tavix_core::transport::Transport>& station) {
            return station ? fixed((*station).*member, decimals) : std::string("-");
        };
        return one(transport.chamber) + " / " + one(transport.throat) + " / " + one(transport.exhaust);
    };
    const std::string line = fmt::format(
        "Gas transport, frozen and gas only (chamber / throat / exit): viscosity {} millipoise; Prandtl number {}.",
        three(&tavix_core::transport::Transport::viscosity_mp, 4),
        three(&tavix_core::transport::Transport::prandtl, 3));
    page.text(false, GREY, fit_text(line, false, 7.5, 532), 40, y, 7.5);
}

void burn_rate(Page& page, const Sheet& sheet, double heading_y) {
    page.heading("Burn rate", heading_y);
    // `below` and `lowest_line` count on this 17 and on the 29 used for the last line; change them
    // together.
    const double y = heading_y + 17.0;
    if (!sheet.burn) {
        page.text(false, GREY,
                  "Not characterized. Burn rate must be measured from test firings; it cannot be predicted from "
                  "chemistry.",
                  40, y, 9);
        return;
    }
    const auto& burn = *sheet.burn;
    // The columns are 133 apart, in line with the tiles of the key results.
    const struct {
        double x;
        const char* label;
        std::string value;
    } columns[] = {
        {40, "Coefficient a (in/s, psi)", fixed(burn.a, 4)},
        {173, "Coefficient a (mm/s, MPa)", fixed(burn.a_si, 3)},
        {306, "Exponent n", fixed(burn.n, 3)},
        {439, "Fit quality R2", fmt::format("{}  ({} firings)", fixed(burn.r_squared, 4), burn.tests_used)},
    };
    for (const auto& column : columns) {
        page.text(false, GREY, column.label, column.x, y, 7.5);
        page.text(true, DARK, column.value, column.x, y + 14, 11.5);
    }
    // The fitted law, rate = a * P^n, with the pressure in psi, so it takes `a` and not `a_si`.
    // With a = 0.04 and n = 0.3 at 1,000 psi it gives 0.3177 in/s, or 8.070 mm/s.
    const double rate_in_s = burn.a * std::pow(sheet.chamber_psi, burn.n);
    // A stored efficiency means that the pressures behind the fit were estimated, and the sheet
    // says so beside the rate.
    const std::string note = sheet.burn_estimated
                                 ? fmt::format("Firing pressures estimated from Kn at {}% c* efficiency, not measured.",
                                               fixed(*sheet.burn_estimated, 0))
                                 : std::string("Fitted from measured test firings.");
    page.text(false, GREY,
              fmt::format("Predicted burn rate at {} psi: {} in/s ({} mm/s). {}", thousands(sheet.chamber_psi),
                          fixed(rate_in_s, 4), fixed(rate_in_s * tavix_core::constants::MM_PER_IN, 3), note),
              40, y + 29, 8.5);
}

void hazard_flags(Page& page, const std::vector<tavix_core::hazards::Hazard>& hazards, const Below& at) {
    using tavix_core::hazards::Severity;
    page.heading("Hazard flags", at.hazards);
    double y = at.first_hazard;
    // The same function and first row as in the planning, so what is drawn ends where
    // `lowest_line` said it would.
    const std::size_t rows = hazard_rows(hazards.size(), y);
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& hazard = hazards[i];
        switch (hazard.severity) {
            case Severity::Danger:
                page.text(true, ORANGE, "DANGER", 40, y, 7.5);
                break;
            case Severity::Caution:
                page.text(true, DARK, "CAUTION", 40, y, 7.5);
                break;
            case Severity::Note:
                page.text(true, GREY, "NOTE", 40, y, 7.5);
                break;
        }
        page.text(true, DARK, hazard.title, 86, y, 8.5);
        // The detail follows its title on the same line, so it starts where the measured title
        // ends plus a gap of 8. A title 8,000 thousandths wide takes 68 points at size 8.5; the
        // detail then starts at 162 and has 410 points up to the right margin.
        const double detail_x = 86.0 + 8.5 * text_width(ascii(hazard.title), true) / 1000.0 + 8.0;
        page.text(false, GREY, fit_text(hazard.detail, false, 8.5, 572.0 - detail_x), detail_x, y, 8.5);
        y += HAZARD_ROW;
    }
    // `y` has already moved past the last row drawn, onto the row that `hazard_rows` kept free for
    // this line.
    if (rows < hazards.size()) {
        page.text(false, GREY, fmt::format("... and {} more. See the recipe in Ombrel.", hazards.size() - rows), 40, y,
                  8.5);
    }
}

void footer(Page& page, const SolveResult& r) {
    page.stroke_settings(RULE, 0.6);
    // `line` counts from the bottom edge: 46 here is 746 from the top.
    page.line(40, 46, 572, 46);
    page.text(false, GREY,
              "Ideal thermochemical predictions. Delivered performance is lower; verify with test firings. Not a "
              "statement of safety.",
              40, 758, 7.5);
    page.text(false, GREY, fmt::format("Made with Ombrel, propellant thermochemistry by Velmora  |  {}", MAKER_ADDRESS),
              40, 768, 7.5);
    // Only the first warning is printed. Its place at 740 is fixed, between the lowest baseline
    // allowed to the blocks above and the footer rule.
    if (!r.warnings.empty()) {
        page.text(true, ORANGE, fit_text("Warning: " + r.warnings.front(), true, 8, 532), 40, 740, 8);
    }
}

}  // namespace

void products(Page& page, std::string_view title, const StateResult& state, double x, double y, std::size_t most_rows) {
    page.text(true, DARK, title, x, y, 9);
    page.text_right(false, GREY, "moles", x + 199, y, 8);
    page.text_right(false, GREY, "mole %", x + 254, y, 8);
    // Gas and condensed moles together, so the percentages refer to all the products and the rows
    // shown may add up to less than 100.
    const double all_moles = state.gas_moles + state.condensed_moles;
    // The rows are the first ones of the composition, in the order it comes in; nothing is sorted
    // here.
    const std::size_t rows = std::min(most_rows, state.composition.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& species = state.composition[i];
        // The same 13 and row height as in `products_end`, which plans the space for these rows.
        const double row_y = y + 13.0 + PRODUCT_ROW * static_cast<double>(i);
        const std::string name = species.condensed ? species.name + " (condensed)" : species.name;
        page.text(false, DARK, fit_text(name, false, 8.5, 134), x, row_y, 8.5);
        // Four decimals would leave small amounts with hardly a digit: 0.00012 would read
        // "0.0001", and is written "1.20e-4" instead.
        page.text_right(false, DARK, species.moles >= 0.001 ? fixed(species.moles, 4) : scientific(species.moles),
                        x + 199, row_y, 8.5);
        page.text_right(false, DARK, fixed(100.0 * species.moles / all_moles, 2), x + 254, row_y, 8.5);
    }
}

void nozzle_chart(Page& page, const std::vector<NozzlePoint>& nozzle, double heads_y) {
    std::vector<const NozzlePoint*> chart;
    for (const NozzlePoint& point : nozzle) {
        // The horizontal axis ends at 30, so points beyond it are dropped; a NaN ratio fails the
        // comparison and is dropped too. The pointers refer to `nozzle`, which outlives them.
        if (point.expansion_ratio <= 30.0) chart.push_back(&point);
    }
    // Too few points for a chart: nothing is drawn, not even the title.
    if (chart.size() < 3) return;
    page.text(true, DARK, "Specific impulse versus expansion ratio (shifting)", 318, heads_y, 9);
    const double top = heads_y + 10.0;
    // Values that are not finite or not above zero take no part in the scale or the curves, so one
    // of them cannot stretch the axis.
    const auto drawn = [](double value) { return std::isfinite(value) && value > 0.0; };
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (const NozzlePoint* point : chart) {
        for (const double value : {point->isp_vacuum_s, point->isp_sea_level_s}) {
            if (!drawn(value)) continue;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    }
    // True when all values are equal and also when none was drawable, since `lo` and `hi` then
    // keep their starting values. Going on would take the logarithm of zero or divide by an empty
    // range.
    if (!(hi > lo)) return;

    // A step of 1, 2, 2.5 or 5 times a power of ten giving about four intervals.
    const double rough = (hi - lo) * 0.25;
    // For values from 182 to 268, `rough` is 21.5 and `p` is 10; 10 and 20 are too small, so the
    // step is 25. The axis then runs from 175 to 275 with five grid lines.
    const double p = std::pow(10.0, std::floor(std::log10(rough)));
    // Stands when `rough` is more than 5 times `p`, where no candidate is large enough.
    double step = 10.0 * p;
    for (const double candidate : {p, 2.0 * p, 2.5 * p, 5.0 * p}) {
        if (candidate >= rough) {
            step = candidate;
            break;
        }
    }
    const double low = std::floor(lo / step) * step;
    const double high = std::ceil(hi / step) * step;
    // `low` is at the bottom of the plot, 84 points under `top`, and `high` at `top` itself; on an
    // axis from 175 to 275 a value of 225 is halfway, at 42.
    const auto y_of = [&](double value) { return top + 84.0 * (1.0 - (value - low) / (high - low)); };
    // Ratio 1 falls on the left edge at 344 and ratio 30 on the right edge at 568.
    const auto x_of = [](double ratio) { return 344.0 + (ratio - 1.0) / 29.0 * 224.0; };

    // A step a few ulps wide would not move v; twenty lines are more than any real range needs.
    double v = low;
    // The small allowance keeps the top line when repeated adding has carried `v` slightly past
    // `high`.
    for (int lines = 0; lines < 20 && v <= high + 0.01 * step; ++lines) {
        const double y = y_of(v);
        page.stroke_settings(RULE, 0.5);
        page.line(344, PAGE_HEIGHT - y, 568, PAGE_HEIGHT - y);
        // The baseline is 2.5 below the grid line, which brings the digits about level with it.
        page.text_right(false, GREY, fixed(v, 0), 340, y + 2.5, 7);
        if (v + step == v) break;
        v += step;
    }
    for (const double ratio : {1.0, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0}) {
        const std::string label = fixed(ratio, 0);
        // Starts half the label's width to the left, so that the label is centred on its ratio:
        // "10" is 7.784 points wide at size 7 and starts 3.892 before it.
        page.text(false, GREY, label, x_of(ratio) - 0.5 * 7.0 * text_width(label, false) / 1000.0, top + 93.0, 7);
    }
    // Pairs of member and colour let one loop draw both curves against the same axes.
    for (const auto& [member, colour] :
         {std::pair{&NozzlePoint::isp_vacuum_s, BLUE}, std::pair{&NozzlePoint::isp_sea_level_s, ORANGE}}) {
        std::vector<Point> curve;
        for (const NozzlePoint* point : chart) {
            // Where a point is left out, its neighbours are joined directly. A curve with fewer
            // than two points draws nothing.
            if (drawn(point->*member)) curve.push_back({x_of(point->expansion_ratio), y_of(point->*member)});
        }
        page.polyline(curve, colour);
    }
    const double legend_y = top + 104.0;
    // Set before each swatch, because the label between them changes the fill colour.
    page.fill_colour(BLUE);
    page.fill_rectangle(344, PAGE_HEIGHT - legend_y, 8, 5);
    page.text(false, DARK, "Vacuum", 355, legend_y, 7.5);
    page.fill_colour(ORANGE);
    page.fill_rectangle(396, PAGE_HEIGHT - legend_y, 8, 5);
    page.text(false, DARK, "Sea level", 407, legend_y, 7.5);
    page.text_right(false, GREY, "Expansion ratio", 568, legend_y, 7.5);
}

std::string render(const Sheet& sheet) {
    const SolveResult& r = sheet.result;
    Page page;
    header(page, sheet);
    title_and_conditions(page, sheet);
    // `formulation` draws its table while this argument is evaluated, so the table is on the page
    // before the rest is placed.
    const Below at = place_lower_blocks(sheet, formulation(page, sheet));
    key_results(page, sheet, at);
    const std::string per_mass = fmt::format("(moles per {} g of propellant)", fixed(r.total_mass_g, 0));
    // In this plan the product columns take the chart's place, so the chart is left out and one
    // heading covers both blocks.
    const bool beside = at.plan.products_beside_nozzle;
    page.heading(beside ? "Nozzle performance and combustion products " + per_mass : "Nozzle performance", at.nozzle);
    nozzle_table(page, r, at);
    if (!beside) {
        nozzle_chart(page, r.nozzle, at.heads);
        page.heading("Combustion products " + per_mass, at.products);
    }
    // Both columns use the row count the plan was made with; more rows would run into the blocks
    // below.
    products(page, "Chamber", r.chamber, at.chamber.x, at.chamber.y, at.plan.product_rows);
    products(page, "Exhaust", r.exhaust, at.exhaust.x, at.exhaust.y, at.plan.product_rows);
    if (r.transport.chamber) gas_transport(page, r.transport, at.transport);
    burn_rate(page, sheet, at.burn);
    // Without hazards the heading is left out too, which matches the case `lowest_line` treats
    // separately.
    if (!sheet.hazards.empty()) hazard_flags(page, sheet.hazards, at);
    footer(page, r);
    return assemble(page);
}

}  // namespace ombrel_lib::datasheet
