#include "app/ballistics/kn.hpp"

#include <cmath>
#include <utility>

#include "tavix_core/constants.hpp"

namespace ombrel_lib {

using tavix_core::kn::Ballistics;
using tavix_core::kn::Bates;
using tavix_core::kn::KnFiring;

namespace {

bool positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

Result<std::optional<Bates>> read_optional_bates(const json::Value& value) {
    if (value.is_null()) return std::optional<Bates>{};
    auto grains = read_bates(value);
    if (!grains) return std::move(grains).error();
    return std::optional<Bates>{*grains};
}

// The checks that keep a firing from an estimate, first failure first.
tavix_core::Result<void> check_estimate(const KnFiring& firing, const KnPressureRequest& request) {
    using tavix_core::fail;
    if (auto checked = firing.grains.check(); !checked) return checked;
    if (!positive(firing.throat_dia_in)) return fail("Enter the nozzle throat diameter.");
    if (firing.grains.end_burner) {
        if (!(firing.throat_dia_in < firing.grains.od_in)) {
            return fail("The throat is as wide as the grain, so it would not hold any pressure.");
        }
    } else if (!(firing.throat_dia_in < firing.grains.core_in)) {
        return fail("The throat is as wide as the grain core, so the core, not the nozzle, would limit the flow.");
    }
    if (!positive(firing.burn_time_s)) return fail("Enter the burn time.");
    if (!positive(request.density_lb_in3)) return fail("The recipe has no density, which Kn needs.");
    if (!positive(request.cstar_ft_s)) return fail("The recipe has no c*. Solve it on the Formulation page first.");
    return tavix_core::ok();
}

std::optional<double> peak_flux(const FluxFiring& firing, double density_lb_in3) {
    const Bates& grains = firing.grains;
    if (grains.end_burner || !grains.check() || !positive(firing.rate_in_s) || !positive(density_lb_in3)) {
        return std::nullopt;
    }
    // lb of gas per in² of burning surface per second
    const double mass_rate = firing.rate_in_s * density_lb_in3;
    double peak = 0.0;
    for (const double x : tavix_core::kn::endpoint_grid(grains.web())) {
        const double port = tavix_core::kn::circle_area(grains.core_in + 2.0 * x);
        if (!(port > 0.0)) continue;
        const double flux = grains.burning_area(x) * mass_rate / port;
        if (flux > peak) peak = flux;
    }
    if (!positive(peak)) return std::nullopt;
    return peak;
}

json::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

Result<Bates> read_bates(const json::Value& value) {
    Bates grains;
    RecordFields fields(value, "Bates");
    fields.required("od_in", read_number, grains.od_in);
    fields.optional("core_in", read_number, grains.core_in);
    fields.required("length_in", read_number, grains.length_in);
    fields.required("count", read_number, grains.count);
    fields.optional("end_burner", read_boolean, grains.end_burner);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return grains;
}

Result<Ballistics> read_ballistics(const json::Value& value) {
    Ballistics ballistics;
    RecordFields fields(value, "Ballistics");
    fields.required("a", read_number, ballistics.a);
    fields.required("n", read_number, ballistics.n);
    fields.required("density_lb_in3", read_number, ballistics.density_lb_in3);
    fields.required("cstar_ft_s", read_number, ballistics.cstar_ft_s);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return ballistics;
}

Result<KnFiring> read_kn_firing(const json::Value& value) {
    KnFiring firing;
    RecordFields fields(value, "KnFiring");
    fields.required("grains", read_bates, firing.grains);
    fields.required("throat_dia_in", read_number, firing.throat_dia_in);
    fields.required("burn_time_s", read_number, firing.burn_time_s);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return firing;
}

Result<FluxFiring> read_flux_firing(const json::Value& value) {
    FluxFiring firing;
    RecordFields fields(value, "FluxFiring");
    fields.required("grains", read_bates, firing.grains);
    fields.required("rate_in_s", read_number, firing.rate_in_s);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return firing;
}

Result<KnRequest> read_kn_request(const json::Value& value) {
    KnRequest request;
    RecordFields fields(value, "KnRequest");
    fields.required("ballistics", read_ballistics, request.ballistics);
    fields.required("pressures_psi", read_list<double, read_number>, request.pressures_psi);
    fields.optional("grains", read_optional_bates, request.grains);
    fields.required("peak_psi", read_number, request.peak_psi);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return request;
}

Result<KnPressureRequest> read_kn_pressure_request(const json::Value& value) {
    KnPressureRequest request;
    RecordFields fields(value, "KnPressureRequest");
    fields.required("firings", read_list<KnFiring, read_kn_firing>, request.firings);
    fields.required("density_lb_in3", read_number, request.density_lb_in3);
    fields.required("cstar_ft_s", read_number, request.cstar_ft_s);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return request;
}

Result<FluxRequest> read_flux_request(const json::Value& value) {
    FluxRequest request;
    RecordFields fields(value, "FluxRequest");
    fields.required("firings", read_list<FluxFiring, read_flux_firing>, request.firings);
    fields.required("density_lb_in3", read_number, request.density_lb_in3);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return request;
}

tavix_core::Result<KnResponse> kn_design(const KnRequest& request) {
    const Ballistics& ballistics = request.ballistics;
    if (auto checked = ballistics.check(); !checked) return std::move(checked).error();
    KnResponse response;
    for (const double psi : request.pressures_psi) {
        if (psi > 0.0) response.table.push_back({psi, ballistics.kn_for(psi)});
    }
    if (!positive(request.peak_psi)) return tavix_core::fail("Enter the chamber pressure you want.");
    response.kn_target = ballistics.kn_for(request.peak_psi);
    if (!request.grains) return response;

    const Bates& grains = *request.grains;
    if (auto checked = grains.check(); !checked) {
        response.design_error = std::move(checked).error().message;
        return response;
    }
    KnDesign design;
    design.web_in = grains.web();
    design.throat_area_in2 = tavix_core::kn::peak_area(grains) / response.kn_target;
    design.throat_dia_in = std::sqrt(design.throat_area_in2 / tavix_core::kn::QUARTER_PI);
    design.kn_initial = grains.burning_area(0.0) / design.throat_area_in2;
    design.kn_peak = response.kn_target;
    design.kn_final = grains.burning_area(design.web_in) / design.throat_area_in2;
    design.p_initial_psi = ballistics.pressure_for(design.kn_initial);
    design.p_peak_psi = request.peak_psi;
    design.p_final_psi = ballistics.pressure_for(design.kn_final);
    design.volume_in3 = tavix_core::kn::volume(grains);
    response.design = design;
    return response;
}

std::vector<KnPressure> kn_pressures(const KnPressureRequest& request) {
    std::vector<KnPressure> answers;
    answers.reserve(request.firings.size());
    for (const KnFiring& firing : request.firings) {
        if (auto checked = check_estimate(firing, request); !checked) {
            answers.push_back({std::nullopt, std::move(checked).error().message});
            continue;
        }
        KnEstimate estimate;
        estimate.web_in = firing.grains.web();
        estimate.rate_in_s = estimate.web_in / firing.burn_time_s;
        estimate.kn = tavix_core::kn::mean_area(firing.grains) / tavix_core::kn::circle_area(firing.throat_dia_in);
        // The mass the grains make (density × rate × area) equals what the throat passes
        // (pressure × throat area × g / c*).
        estimate.pressure_psi = request.density_lb_in3 * estimate.kn * estimate.rate_in_s * request.cstar_ft_s /
                                tavix_core::constants::G0_FT_S2_FIVE_FIGURES;
        answers.push_back({estimate, std::nullopt});
    }
    return answers;
}

std::vector<std::optional<double>> burn_mass_flux(const FluxRequest& request) {
    std::vector<std::optional<double>> answers;
    answers.reserve(request.firings.size());
    for (const FluxFiring& firing : request.firings) answers.push_back(peak_flux(firing, request.density_lb_in3));
    return answers;
}

void to_json(json::Value& value, const KnDesign& design) {
    value = json::Value::object();
    value["throat_dia_in"] = json::number(design.throat_dia_in);
    value["throat_area_in2"] = json::number(design.throat_area_in2);
    value["kn_initial"] = json::number(design.kn_initial);
    value["kn_peak"] = json::number(design.kn_peak);
    value["kn_final"] = json::number(design.kn_final);
    value["p_initial_psi"] = json::number(design.p_initial_psi);
    value["p_peak_psi"] = json::number(design.p_peak_psi);
    value["p_final_psi"] = json::number(design.p_final_psi);
    value["web_in"] = json::number(design.web_in);
    value["volume_in3"] = json::number(design.volume_in3);
}

void to_json(json::Value& value, const KnResponse& response) {
    json::Value table = json::Value::array();
    for (const auto& [psi, kn] : response.table)
        table.push_back(json::Value::array({json::number(psi), json::number(kn)}));
    value = json::Value::object();
    value["table"] = std::move(table);
    value["kn_target"] = json::number(response.kn_target);
    value["design"] = response.design ? json::Value(*response.design) : json::Value(nullptr);
    value["design_error"] = text_or_null(response.design_error);
}

void to_json(json::Value& value, const KnEstimate& estimate) {
    value = json::Value::object();
    value["web_in"] = json::number(estimate.web_in);
    value["rate_in_s"] = json::number(estimate.rate_in_s);
    value["kn"] = json::number(estimate.kn);
    value["pressure_psi"] = json::number(estimate.pressure_psi);
}

void to_json(json::Value& value, const KnPressure& pressure) {
    value = json::Value::object();
    value["estimate"] = pressure.estimate ? json::Value(*pressure.estimate) : json::Value(nullptr);
    value["error"] = text_or_null(pressure.error);
}

}  // namespace ombrel_lib
