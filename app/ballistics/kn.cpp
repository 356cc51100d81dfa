/*
 * Sizes nozzle throats, estimates chamber pressures and finds peak port mass flux for grain sets,
 * all by way of Kn, the burning area over the throat area, or the area of the port. A request is
 * read by its field list without range checks, then goes to one of three calculations, which do
 * the checking, and the throat and pressure answers have JSON writers here. The calculations share
 * no state. Where a request carries several firings, a bad one yields a message or an empty answer
 * in its own place, so answers stay in step with the firings.
 */
#include "app/ballistics/kn.hpp"

#include <cmath>
#include <utility>

#include "tavix_core/constants.hpp"

// The motor's own records as the page sends them.
namespace tavix_core::kn {

void fields(auto& each, json::Of<Bates> auto& grains) {
    each.record("Bates");
    each.required("od_in", grains.od_in, ombrel_lib::number_field);
    // May be left out, as an end burner has no core; whether the set is usable without it is for
    // the grains' own check to say.
    each.optional("core_in", grains.core_in, ombrel_lib::number_field);
    each.required("length_in", grains.length_in, ombrel_lib::number_field);
    each.required("count", grains.count, ombrel_lib::number_field);
    each.optional("end_burner", grains.end_burner, json::boolean_field);
}

void fields(auto& each, json::Of<Ballistics> auto& ballistics) {
    each.record("Ballistics");
    each.required("a", ballistics.a, ombrel_lib::number_field);
    each.required("n", ballistics.n, ombrel_lib::number_field);
    each.required("density_lb_in3", ballistics.density_lb_in3, ombrel_lib::number_field);
    each.required("cstar_ft_s", ballistics.cstar_ft_s, ombrel_lib::number_field);
}

void fields(auto& each, json::Of<KnFiring> auto& firing) {
    each.record("KnFiring");
    each.required("grains", firing.grains, json::record_field<Bates>);
    each.required("throat_dia_in", firing.throat_dia_in, ombrel_lib::number_field);
    each.required("burn_time_s", firing.burn_time_s, ombrel_lib::number_field);
}

}  // namespace tavix_core::kn

namespace ombrel_lib {

using tavix_core::kn::Ballistics;
using tavix_core::kn::Bates;
using tavix_core::kn::KnFiring;

namespace {

// The finiteness test turns away infinity, which would pass the comparison alone; NaN fails as
// well.
bool positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

// The checks that keep a firing from an estimate, first failure first.
tavix_core::Result<void> check_estimate(const KnFiring& firing, const KnPressureRequest& request) {
    using tavix_core::fail;
    // Goes first because the throat comparisons below rely on the grain dimensions.
    if (auto checked = firing.grains.check(); !checked) return checked;
    if (!positive(firing.throat_dia_in)) return fail("Enter the nozzle throat diameter.");
    // The throat is held against the bore the gas comes through: the full grain diameter for an
    // end burner, the core otherwise. Both tests are written as "not less than", so an equal width
    // is refused too: a 0.5 in throat with a 0.5 in core gets the message.
    if (firing.grains.end_burner) {
        if (!(firing.throat_dia_in < firing.grains.od_in)) {
            return fail("The throat is as wide as the grain, so it would not hold any pressure.");
        }
    } else if (!(firing.throat_dia_in < firing.grains.core_in)) {
        return fail("The throat is as wide as the grain core, so the core, not the nozzle, would limit the flow.");
    }
    if (!positive(firing.burn_time_s)) return fail("Enter the burn time.");
    // Density and c* belong to the whole request, so a missing one is reported for every firing
    // that got through its own checks above; a firing's own faults are named first.
    if (!positive(request.density_lb_in3)) return fail("The recipe has no density, which Kn needs.");
    if (!positive(request.cstar_ft_s)) return fail("The recipe has no c*. Solve it on the Formulation page first.");
    return tavix_core::ok();
}

// Steps through the burn at the web depths of endpoint_grid and keeps the highest ratio of gas
// made per second to port area. An end burner has no port, so it gets no value, as do grains that
// fail their check.
std::optional<double> peak_flux(const FluxFiring& firing, double density_lb_in3) {
    const Bates& grains = firing.grains;
    if (grains.end_burner || !grains.check() || !positive(firing.rate_in_s) || !positive(density_lb_in3)) {
        return std::nullopt;
    }
    // lb of gas per in² of burning surface per second
    const double mass_rate = firing.rate_in_s * density_lb_in3;
    double peak = 0.0;
    for (const double x : tavix_core::kn::endpoint_grid(grains.web())) {
        // Burning eats into the core wall on both sides, so the port widens by twice the depth: a
        // 1 in core is 1.5 in wide at a depth of 0.25 in.
        const double port = tavix_core::kn::circle_area(grains.core_in + 2.0 * x);
        // Dividing by a port of zero area would give infinity and spoil the peak.
        if (!(port > 0.0)) continue;
        const double flux = grains.burning_area(x) * mass_rate / port;
        // A NaN flux compares false and is passed over; an infinite one is caught by the check
        // after the loop.
        if (flux > peak) peak = flux;
    }
    if (!positive(peak)) return std::nullopt;
    return peak;
}

json::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

void fields(auto& each, json::Of<FluxFiring> auto& firing) {
    each.record("FluxFiring");
    each.required("grains", firing.grains, json::record_field<Bates>);
    each.required("rate_in_s", firing.rate_in_s, number_field);
}

void fields(auto& each, json::Of<KnRequest> auto& request) {
    each.record("KnRequest");
    each.required("ballistics", request.ballistics, json::record_field<Ballistics>);
    each.required("pressures_psi", request.pressures_psi, json::array_of(number_field));
    // The key may be absent or null; both mean that no throat is to be sized, and kn_design then
    // answers the table and target alone.
    each.optional("grains", request.grains, json::nullable(json::record_field<Bates>));
    each.required("peak_psi", request.peak_psi, number_field);
}

void fields(auto& each, json::Of<KnPressureRequest> auto& request) {
    each.record("KnPressureRequest");
    each.required("firings", request.firings, json::array_of(json::record_field<KnFiring>));
    each.required("density_lb_in3", request.density_lb_in3, number_field);
    each.required("cstar_ft_s", request.cstar_ft_s, number_field);
}

void fields(auto& each, json::Of<FluxRequest> auto& request) {
    each.record("FluxRequest");
    each.required("firings", request.firings, json::array_of(json::record_field<FluxFiring>));
    each.required("density_lb_in3", request.density_lb_in3, number_field);
}

Result<KnRequest> read_kn_request(const json::Value& value) {
    return json::read_record<KnRequest>(value);
}

Result<KnPressureRequest> read_kn_pressure_request(const json::Value& value) {
    return json::read_record<KnPressureRequest>(value);
}

Result<FluxRequest> read_flux_request(const json::Value& value) {
    return json::read_record<FluxRequest>(value);
}

tavix_core::Result<KnResponse> kn_design(const KnRequest& request) {
    const Ballistics& ballistics = request.ballistics;
    // The ballistics are checked before kn_for is first called, since the table and the target
    // both come from them.
    if (auto checked = ballistics.check(); !checked) return std::move(checked).error();
    KnResponse response;
    for (const double psi : request.pressures_psi) {
        // Pressures at or below zero are dropped, so the table can be shorter than the list asked
        // for; each row carries its own pressure for that reason.
        if (psi > 0.0) response.table.push_back({psi, ballistics.kn_for(psi)});
    }
    // Failing here gives up the whole answer, table included.
    if (!positive(request.peak_psi)) return tavix_core::fail("Enter the chamber pressure you want.");
    response.kn_target = ballistics.kn_for(request.peak_psi);
    if (!request.grains) return response;

    const Bates& grains = *request.grains;
    if (auto checked = grains.check(); !checked) {
        // Bad grains don't fail the call: the table and the target don't depend on them and still
        // go out beside the message.
        response.design_error = std::move(checked).error().message;
        return response;
    }
    KnDesign design;
    design.web_in = grains.web();
    // The throat is sized on the largest burning area, so Kn reaches its target at that point of
    // the burn and not before. A peak area of 60 in² and a target of 300 give 0.2 in², a throat
    // about 0.505 in across.
    design.throat_area_in2 = tavix_core::kn::peak_area(grains) / response.kn_target;
    design.throat_dia_in = std::sqrt(design.throat_area_in2 / tavix_core::kn::QUARTER_PI);
    // With the 0.2 in² throat, a starting area of 45 in² gives a Kn of 225.
    design.kn_initial = grains.burning_area(0.0) / design.throat_area_in2;
    // Taken from the target directly, as the throat was derived from it; p_peak_psi likewise
    // repeats the pressure asked for.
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
            // The message takes the firing's place, so answers[i] still belongs to firings[i].
            answers.push_back({std::nullopt, std::move(checked).error().message});
            continue;
        }
        // A 0.5 in web burned in 2 s gives 0.25 in/s. With a mean Kn of 200, a density of 0.06
        // lb/in³ and a c* of 4800 ft/s the pressure is 0.06 × 200 × 0.25 × 4800 / 32.174, about
        // 448 psi. The division by the burn time relies on check_estimate having refused zero.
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
    // Both keys are written even when empty. Without grains both are null; with grains, one of
    // them holds a value.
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
