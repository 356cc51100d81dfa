// The JSON of a solve's result, written straight from its records.
#include <cstdint>

#include "tavix_core/appearance.hpp"
#include "tavix_core/balance.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/transport.hpp"

namespace tavix_core {

namespace transport {

void write_json(json::Writer& out, const Transport& transport) {
    out.begin_object();
    out.key("viscosity_mp").number(transport.viscosity_mp);
    out.key("conductivity_mw").number(transport.conductivity_mw);
    out.key("prandtl").number(transport.prandtl);
    out.key("cp_gas_j_kg_k").number(transport.cp_gas_j_kg_k);
    out.key("gas_mol_weight").number(transport.gas_mol_weight);
    out.key("gas_mass_g").number(transport.gas_mass_g);
    out.key("coverage").number(transport.coverage);
    out.key("estimated").texts(transport.estimated);
    out.key("extrapolated").boolean(transport.extrapolated);
    out.end_object();
}

}  // namespace transport

namespace appearance {

void write_json(json::Writer& out, const Emitter& emitter) {
    out.begin_object();
    out.key("species").text(emitter.species);
    out.key("element").text(emitter.element);
    out.key("color").text(emitter.color);
    out.key("chamber_ppm").number(emitter.chamber_ppm);
    out.key("exhaust_ppm").number(emitter.exhaust_ppm);
    out.end_object();
}

void write_json(json::Writer& out, const Appearance& appearance) {
    out.begin_object();
    out.key("condensed_wt").number(appearance.condensed_wt);
    out.key("condensed").begin_array();
    for (const auto& [name, percent] : appearance.condensed) out.begin_array().text(name).number(percent).end_array();
    out.end_array();
    out.key("soot_wt").number(appearance.soot_wt);
    out.key("glow_wt").number(appearance.glow_wt);
    out.key("hcl_wt").number(appearance.hcl_wt);
    out.key("hf_wt").number(appearance.hf_wt);
    out.key("h2o_wt").number(appearance.h2o_wt);
    out.key("smoke").text(smoke_name(appearance.smoke));
    out.key("emitters").begin_array();
    for (const Emitter& emitter : appearance.emitters) write_json(out, emitter);
    out.end_array();
    out.end_object();
}

}  // namespace appearance

namespace balance {

void write_json(json::Writer& out, const Balance& balance) {
    out.begin_object();
    out.key("oxygen_balance_pct").number(balance.oxygen_balance_pct);
    out.key("equivalence_ratio").number(balance.equivalence_ratio);
    out.key("unknown").texts(balance.unknown);
    out.end_object();
}

}  // namespace balance

namespace performance {

void write_json(json::Writer& out, const SpeciesAmount& amount) {
    out.begin_object();
    out.key("name").text(amount.name);
    out.key("moles").number(amount.moles);
    out.key("condensed").boolean(amount.condensed);
    out.end_object();
}

void write_json(json::Writer& out, const StateResult& state) {
    out.begin_object();
    out.key("t_k").number(state.t_k);
    out.key("p_atm").number(state.p_atm);
    out.key("enthalpy_kcal").number(state.enthalpy_kcal);
    out.key("entropy").number(state.entropy);
    out.key("gamma").number(state.gamma);
    out.key("gas_moles").number(state.gas_moles);
    out.key("condensed_moles").number(state.condensed_moles);
    out.key("rt_over_v").number(state.rt_over_v);
    out.key("cp_gas_molar").number(state.cp_gas_molar);
    out.key("cp_total_molar").number(state.cp_total_molar);
    out.key("mol_weight").number(state.mol_weight);
    out.key("composition").begin_array();
    for (const SpeciesAmount& amount : state.composition) write_json(out, amount);
    out.end_array();
    out.end_object();
}

void write_json(json::Writer& out, const PerfRow& row) {
    out.begin_object();
    out.key("isp_s").number(row.isp_s);
    out.key("isentropic_exponent").number(row.isentropic_exponent);
    out.key("throat_t_k").number(row.throat_t_k);
    out.key("throat_p_atm").number(row.throat_p_atm);
    out.key("cstar_ft_s").number(row.cstar_ft_s);
    out.key("isp_star_s").number(row.isp_star_s);
    out.key("opt_expansion").number(row.opt_expansion);
    out.key("density_isp").number(row.density_isp);
    out.key("a_star_m").number(row.a_star_m);
    out.key("exit_t_k").number(row.exit_t_k);
    out.key("thrust_coefficient").number(row.thrust_coefficient);
    out.end_object();
}

void write_json(json::Writer& out, const ThroatFrozenRow& row) {
    out.begin_object();
    out.key("isp_s").number(row.isp_s);
    out.key("exit_t_k").number(row.exit_t_k);
    out.key("opt_expansion").number(row.opt_expansion);
    out.key("thrust_coefficient").number(row.thrust_coefficient);
    out.key("density_isp").number(row.density_isp);
    out.end_object();
}

void write_json(json::Writer& out, const NozzlePoint& point) {
    out.begin_object();
    out.key("expansion_ratio").number(point.expansion_ratio);
    out.key("exit_p_atm").number(point.exit_p_atm);
    out.key("exit_t_k").number(point.exit_t_k);
    out.key("isp_optimum_s").number(point.isp_optimum_s);
    out.key("isp_vacuum_s").number(point.isp_vacuum_s);
    out.key("isp_sea_level_s").number(point.isp_sea_level_s);
    out.key("separates_at_sea_level").boolean(point.separates_at_sea_level);
    out.end_object();
}

namespace {

// A record, or null for none.
template <typename T>
void write_member(json::Writer& out, const std::optional<T>& record) {
    if (record) {
        write_json(out, *record);
    } else {
        out.null();
    }
}

}  // namespace

void write_json(json::Writer& out, const TransportSet& set) {
    out.begin_object();
    write_member(out.key("chamber"), set.chamber);
    write_member(out.key("throat"), set.throat);
    write_member(out.key("exhaust"), set.exhaust);
    out.end_object();
}

void write_json(json::Writer& out, const SolveResult& result) {
    out.begin_object();
    out.key("total_mass_g").number(result.total_mass_g);
    out.key("density_g_cc").number(result.density_g_cc);
    out.key("density_known").boolean(result.density_known);
    out.key("gram_atoms").begin_array();
    for (const auto& [symbol, amount] : result.gram_atoms) out.begin_array().text(symbol).number(amount).end_array();
    out.end_array();
    out.key("system_enthalpy_cal").number(result.system_enthalpy_cal);
    write_json(out.key("chamber"), result.chamber);
    write_json(out.key("exhaust"), result.exhaust);
    write_json(out.key("frozen"), result.frozen);
    write_json(out.key("shifting"), result.shifting);
    write_member(out.key("frozen_at_throat"), result.frozen_at_throat);
    out.key("nozzle").begin_array();
    for (const NozzlePoint& point : result.nozzle) write_json(out, point);
    out.end_array();
    out.key("species_considered").integer(static_cast<std::uint64_t>(result.species_considered));
    out.key("warnings").texts(result.warnings);
    appearance::write_json(out.key("appearance"), result.appearance);
    balance::write_json(out.key("balance"), result.balance);
    write_json(out.key("transport"), result.transport);
    out.end_object();
}

}  // namespace performance

}  // namespace tavix_core
