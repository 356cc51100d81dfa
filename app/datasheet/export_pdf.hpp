#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/datasheet/sheet.hpp"
#include "app/formulation/app_state.hpp"
#include "app/formulation/solve_request.hpp"
#include "app/platform/dispatcher.hpp"
#include "app/storage/settings.hpp"
#include "tavix_core/burnrate.hpp"
#include "tavix_core/result.hpp"

// The data sheet as the Export view asks for it: the Formulation view's solve request and what only the
// page knows. The recipe is solved again here, its hazards checked and its cost worked out from the saved
// prices, so the sheet never shows figures the page merely claims.
namespace ombrel_lib {

struct SheetRequest {
    SolveRequest base;
    std::string name;  // may be empty
    std::string date;  // printed as given
    std::optional<tavix_core::burnrate::BurnFit> burn;
    std::optional<double> burn_estimated_eff;  // percent
    std::optional<double> cstar_eff;           // fraction of ideal
    std::optional<double> nozzle_eff;          // fraction of ideal
    bool fictitious = false;
};

// An object by key, or an array of the fields in order of which the first four must be there. Numbers take
// any JSON number, null meaning none; `fictitious` must be a boolean when given.
Result<SheetRequest> read_sheet_request(const json::Value& value);

}  // namespace ombrel_lib

namespace ombrel_lib::datasheet {

inline constexpr std::string_view FICTITIOUS_BANNER =
    "FICTITIOUS TEST DATA: not measured, not for motor design or flight.";

// The cost of a kilogram of the recipe from prices per kilogram, by ingredient name exactly as the
// library spells it: each priced line weighs in by its share of all the lines' grams, and a line without
// a price adds nothing. None when no line has a price.
std::optional<Cost> ingredient_cost(std::span<const ResolvedLine> lines, const PriceFile& prices);

// The sheet of a request whose recipe has been resolved into `lines` and solved into `result`; the hazard
// flags are checked here at the solve's chamber temperature.
Sheet sheet_for(const SheetRequest& request, std::vector<ResolvedLine> lines,
                tavix_core::performance::SolveResult result, const PriceFile& prices);

// Resolves and solves the request's recipe and reads the saved prices: the sheet, or the text of the first
// failure (a line that does not resolve, a recipe that does not solve).
tavix_core::Result<Sheet> build_sheet(const AppState& state, const SheetRequest& request);

// The file name the save dialog suggests: the recipe name trimmed, each of \ / : * ? " < > | as "-",
// then ".pdf"; "propellant.pdf" for a blank name.
std::string suggested_file_name(std::string_view name);

// Writes the file beside `path` and renames it into place, so a failed write leaves whatever was there.
// "Could not save the PDF: {cause}" on failure.
tavix_core::Result<void> save_pdf(const std::filesystem::path& path, std::string_view pdf);

}  // namespace ombrel_lib::datasheet
