#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/dispatcher.hpp"
#include "tavix_core/kn.hpp"
#include "tavix_core/result.hpp"

// Motor ballistics for the Burn Rate page, in US customary units: the throat that gives a grain set the
// peak chamber pressure wanted, the chamber pressure of firings estimated from Kn and burn time, and the
// peak port mass flux of firings. A grain set or firing that fails its checks answers its own message (or
// null) beside the others' results rather than failing the call.
namespace ombrel_lib {

// A firing whose peak port mass flux is wanted.
struct FluxFiring {
    tavix_core::kn::Bates grains;
    double rate_in_s = 0.0;  // measured or estimated
};

struct KnRequest {
    tavix_core::kn::Ballistics ballistics;
    std::vector<double> pressures_psi;            // where the Kn needed is wanted
    std::optional<tavix_core::kn::Bates> grains;  // the set to size the throat for
    double peak_psi = 0.0;                        // the highest chamber pressure wanted during the burn
};

struct KnDesign {
    double throat_dia_in = 0.0;
    double throat_area_in2 = 0.0;
    double kn_initial = 0.0;
    double kn_peak = 0.0;
    double kn_final = 0.0;
    double p_initial_psi = 0.0;
    double p_peak_psi = 0.0;
    double p_final_psi = 0.0;
    double web_in = 0.0;
    double volume_in3 = 0.0;
};

struct KnResponse {
    std::vector<std::array<double, 2>> table;  // [pressure psi, Kn needed], one per pressure above 0
    double kn_target = 0.0;                    // the Kn needed at the peak pressure
    std::optional<KnDesign> design;            // none without grains or when they fail their check
    std::optional<std::string> design_error;   // the grains' check message
};

struct KnPressureRequest {
    std::vector<tavix_core::kn::KnFiring> firings;
    double density_lb_in3 = 0.0;
    double cstar_ft_s = 0.0;  // as delivered
};

struct KnEstimate {
    double web_in = 0.0;
    double rate_in_s = 0.0;  // web over burn time
    double kn = 0.0;         // averaged over the burn
    double pressure_psi = 0.0;
};

// Exactly one of the two is given.
struct KnPressure {
    std::optional<KnEstimate> estimate;
    std::optional<std::string> error;
};

struct FluxRequest {
    std::vector<FluxFiring> firings;
    double density_lb_in3 = 0.0;
};

// Readers of the page's records: objects by key or arrays by position; numbers of any JSON kind, never
// null. Values are not range-checked here: the checks say what is wrong with them.
Result<KnRequest> read_kn_request(const json::Value& value);
Result<KnPressureRequest> read_kn_pressure_request(const json::Value& value);
Result<FluxRequest> read_flux_request(const json::Value& value);

// Fails, with the message for the user, only on the ballistics or the peak pressure.
tavix_core::Result<KnResponse> kn_design(const KnRequest& request);
// One answer per firing, in order.
std::vector<KnPressure> kn_pressures(const KnPressureRequest& request);
// lb/(in²·s) per firing, in order; none for an end burner, unusable grains, rate or density.
std::vector<std::optional<double>> burn_mass_flux(const FluxRequest& request);

// Keys in declaration order; numbers that are not finite are null.
void to_json(json::Value& value, const KnDesign& design);
void to_json(json::Value& value, const KnResponse& response);
void to_json(json::Value& value, const KnEstimate& estimate);
void to_json(json::Value& value, const KnPressure& pressure);

}  // namespace ombrel_lib
