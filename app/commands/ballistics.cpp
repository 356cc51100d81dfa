/*
 * Exposes the burn rate, Kn and mass flux calculations as named commands. The table reads the
 * arguments with the readers registered at the end, a thin handler calls the calculation, and the
 * result goes back as JSON or as a failure.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ballistics/burn_rate.hpp"
#include "app/ballistics/kn.hpp"
#include "app/commands/commands.hpp"

namespace ombrel_lib {
namespace {

template <typename T>
Outcome answer(tavix_core::Result<T> result) {
    if (!result) return Outcome::failure(result.error());
    return json::Value(*std::move(result));
}

Outcome fit_burn_rate_command(const CommandContext&, std::vector<tavix_core::burnrate::BurnTest> tests) {
    return answer(fit_burn_rate(tests));
}

Outcome fit_burn_points(const CommandContext&, std::vector<tavix_eb::fit::Point> points, double p_ref_pa) {
    return answer(tavix_eb::fit::fit_points(points, p_ref_pa));
}

Outcome kn_design_command(const CommandContext&, KnRequest req) {
    return answer(kn_design(req));
}

Outcome kn_pressures_command(const CommandContext&, KnPressureRequest req) {
    // Bypasses answer because kn_pressures returns a plain value with no error to unwrap.
    return json::Value(kn_pressures(req));
}

Outcome burn_mass_flux_command(const CommandContext&, FluxRequest req) {
    json::Value fluxes = json::Value::array();
    for (const std::optional<double>& flux : burn_mass_flux(req)) {
        // A flux without a value becomes null instead of being dropped, so positions still match:
        // 2.5, none, 3.0 gives [2.5, null, 3.0].
        fluxes.push_back(flux ? json::number(*flux) : json::Value(nullptr));
    }
    return fluxes;
}

}  // namespace

void add_ballistics_commands(CommandTable& table) {
    // Argument descriptions stand in the order of the handler's parameters after the context.
    table.add(command("fit_burn_rate", Mode::Sync, fit_burn_rate_command, arg::record("tests", read_burn_tests)));
    table.add(command("fit_burn_points", Mode::Sync, fit_burn_points, arg::record("points", read_points),
                      arg::number("p_ref_pa")));
    table.add(command("kn_design", Mode::Sync, kn_design_command, arg::record("req", read_kn_request)));
    table.add(command("kn_pressures", Mode::Sync, kn_pressures_command, arg::record("req", read_kn_pressure_request)));
    table.add(command("burn_mass_flux", Mode::Sync, burn_mass_flux_command, arg::record("req", read_flux_request)));
}

}  // namespace ombrel_lib
