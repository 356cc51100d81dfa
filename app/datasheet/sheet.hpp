#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/datasheet/pdf.hpp"
#include "tavix_core/burnrate.hpp"
#include "tavix_core/hazards.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/performance.hpp"

// The one-page data sheet of a solved recipe: header band, name and conditions, formulation with its
// cost, key-result tiles, nozzle table and chart, products, gas transport, burn rate, hazard flags and
// footer. Long texts are cut to a width and long lists to a number of rows. The blocks sit at fixed
// distances from one another; when a long formulation leaves too little height above the footer, the
// products columns, then the hazard list, then the chart give way, never the formulation's rows.
namespace ombrel_lib::datasheet {

// What one kilogram of the propellant costs, counting only the lines that have a price.
struct Cost {
    std::string currency;
    double per_kg = 0.0;
    std::size_t priced = 0;   // lines with a price
    std::size_t counted = 0;  // all lines
};

struct Sheet {
    std::string name;  // as the page sent it, untrimmed
    std::string date;  // printed as given
    std::string database_label;
    double chamber_psi = 0.0;
    double exit_psi = 0.0;
    std::vector<std::pair<tavix_core::ingredient::Ingredient, double>> items;  // (ingredient, grams), recipe order
    tavix_core::performance::SolveResult result;
    std::vector<tavix_core::hazards::Hazard> hazards;  // in the order the rules give them
    std::optional<tavix_core::burnrate::BurnFit> burn;
    // The c* efficiency in percent behind firing pressures estimated from Kn, when they were.
    std::optional<double> burn_estimated;
    // Delivered fractions of ideal, above 0 and at most 1.
    double cstar_eff = 1.0;
    double nozzle_eff = 1.0;
    std::optional<Cost> cost;
    std::optional<std::string> banner;  // the red warning band's text
};

// The PDF file of the sheet. Cannot fail: a number that is not finite prints as "NaN", "inf" or "-inf".
std::string render(const Sheet& sheet);

// One column of the products section at (x, y): the title, then up to `most_rows` species, largest first,
// with their moles and mole percentages.
void products(Page& page, std::string_view title, const tavix_core::performance::StateResult& state, double x, double y,
              std::size_t most_rows);

// Specific impulse in vacuum and at sea level against expansion ratios 1 to 30, beside the nozzle
// table whose column heads sit at `heads_y`. Drawn only with at least three such points.
void nozzle_chart(Page& page, const std::vector<tavix_core::performance::NozzlePoint>& nozzle, double heads_y);

}  // namespace ombrel_lib::datasheet
