// The JSON of a solve's result, written straight from its records' fields.
#include "tavix_core/appearance.hpp"
#include "tavix_core/balance.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/transport.hpp"

namespace tavix_core {

namespace {

using json::boolean_field;
using json::f64_field;
using json::text_field;
using json::texts_field;
using json::written_field;

// (name, amount) pairs as two-item arrays.
constexpr auto named_amounts =
    json::written_kind([](json::Writer& out, const std::vector<std::pair<std::string, double>>& list) {
        // Two pairs, C with 1.5 and H with 2.5, come out as [["C",1.5],["H",2.5]], and an empty
        // list as []. Unlike an object keyed by name, this form keeps the list's order and allows
        // a name to occur twice.
        out.begin_array();
        for (const auto& [name, amount] : list) out.begin_array().text(name).number(amount).end_array();
        out.end_array();
    });

}  // namespace

namespace transport {

// Pairs each JSON key with a member and the kind that writes it. The keys are literals, so
// renaming a member leaves the JSON alone, while editing a key changes what readers of the output
// must look for.
void fields(auto& each, const Transport& transport) {
    each.required("viscosity_mp", transport.viscosity_mp, f64_field);
    each.required("conductivity_mw", transport.conductivity_mw, f64_field);
    each.required("prandtl", transport.prandtl, f64_field);
    each.required("cp_gas_j_kg_k", transport.cp_gas_j_kg_k, f64_field);
    each.required("gas_mol_weight", transport.gas_mol_weight, f64_field);
    each.required("gas_mass_g", transport.gas_mass_g, f64_field);
    each.required("coverage", transport.coverage, f64_field);
    // A list of texts, whereas extrapolated below is a single flag for the whole record.
    each.required("estimated", transport.estimated, texts_field);
    each.required("extrapolated", transport.extrapolated, boolean_field);
}

// The fields template has its body in this source, so this ordinary function is what other sources
// can link to. write_record gets only the writer and the record and must find fields through the
// record's type, so that overload has to stay in the type's own namespace.
void write_json(json::Writer& out, const Transport& transport) {
    json::write_record(out, transport);
}

}  // namespace transport

namespace appearance {

void fields(auto& each, const Emitter& emitter) {
    each.required("species", emitter.species, text_field);
    each.required("element", emitter.element, text_field);
    each.required("color", emitter.color, text_field);
    each.required("chamber_ppm", emitter.chamber_ppm, f64_field);
    each.required("exhaust_ppm", emitter.exhaust_ppm, f64_field);
}

void write_json(json::Writer& out, const Emitter& emitter) {
    json::write_record(out, emitter);
}

// Writes the text from smoke_name instead of the enumerator's number, so renumbering SmokeClass
// leaves the JSON unchanged, but a change to those names shows up in it.
constexpr auto smoke_field =
    json::written_kind([](json::Writer& out, SmokeClass smoke) { out.text(smoke_name(smoke)); });

void fields(auto& each, const Appearance& appearance) {
    each.required("condensed_wt", appearance.condensed_wt, f64_field);
    // Name and amount pairs, not records: the same key in SpeciesAmount holds a boolean, so the
    // two cannot be read alike.
    each.required("condensed", appearance.condensed, named_amounts);
    each.required("soot_wt", appearance.soot_wt, f64_field);
    each.required("glow_wt", appearance.glow_wt, f64_field);
    each.required("hcl_wt", appearance.hcl_wt, f64_field);
    each.required("hf_wt", appearance.hf_wt, f64_field);
    each.required("h2o_wt", appearance.h2o_wt, f64_field);
    each.required("smoke", appearance.smoke, smoke_field);
    // Goes through written_field, the kind used here for nested records; Emitter has its own
    // write_json above for that purpose.
    each.required("emitters", appearance.emitters, written_field);
}

void write_json(json::Writer& out, const Appearance& appearance) {
    json::write_record(out, appearance);
}

}  // namespace appearance

namespace balance {

void fields(auto& each, const Balance& balance) {
    each.required("oxygen_balance_pct", balance.oxygen_balance_pct, f64_field);
    // The ratio may be absent. The key is still declared as required, so it appears with null
    // instead of being left out.
    each.required("equivalence_ratio", balance.equivalence_ratio, json::nullable(f64_field));
    each.required("unknown", balance.unknown, texts_field);
}

void write_json(json::Writer& out, const Balance& balance) {
    json::write_record(out, balance);
}

}  // namespace balance

namespace performance {

// One entry of a composition. Gas and condensed species share a single list, so the flag is what
// tells them apart.
void fields(auto& each, const SpeciesAmount& amount) {
    each.required("name", amount.name, text_field);
    each.required("moles", amount.moles, f64_field);
    each.required("condensed", amount.condensed, boolean_field);
}

void write_json(json::Writer& out, const SpeciesAmount& amount) {
    json::write_record(out, amount);
}

// Units appear only in the keys, as the values are bare numbers. A member whose unit changes
// therefore needs a new key as well, or readers would misread it.
void fields(auto& each, const StateResult& state) {
    each.required("t_k", state.t_k, f64_field);
    each.required("p_atm", state.p_atm, f64_field);
    each.required("enthalpy_kcal", state.enthalpy_kcal, f64_field);
    each.required("entropy", state.entropy, f64_field);
    each.required("gamma", state.gamma, f64_field);
    each.required("gas_moles", state.gas_moles, f64_field);
    each.required("condensed_moles", state.condensed_moles, f64_field);
    each.required("rt_over_v", state.rt_over_v, f64_field);
    each.required("cp_gas_molar", state.cp_gas_molar, f64_field);
    each.required("cp_total_molar", state.cp_total_molar, f64_field);
    each.required("mol_weight", state.mol_weight, f64_field);
    // Written as nested records with named members, unlike the two-item arrays that named_amounts
    // gives for gram_atoms and condensed.
    each.required("composition", state.composition, written_field);
}

void write_json(json::Writer& out, const StateResult& state) {
    json::write_record(out, state);
}

void fields(auto& each, const PerfRow& row) {
    each.required("isp_s", row.isp_s, f64_field);
    each.required("isentropic_exponent", row.isentropic_exponent, f64_field);
    each.required("throat_t_k", row.throat_t_k, f64_field);
    each.required("throat_p_atm", row.throat_p_atm, f64_field);
    each.required("cstar_ft_s", row.cstar_ft_s, f64_field);
    // The one nullable number in this row: a row without it carries null under the same key, and
    // the other ten are plain numbers.
    each.required("isp_star_s", row.isp_star_s, json::nullable(f64_field));
    each.required("opt_expansion", row.opt_expansion, f64_field);
    each.required("density_isp", row.density_isp, f64_field);
    each.required("a_star_m", row.a_star_m, f64_field);
    each.required("exit_t_k", row.exit_t_k, f64_field);
    each.required("thrust_coefficient", row.thrust_coefficient, f64_field);
}

void write_json(json::Writer& out, const PerfRow& row) {
    json::write_record(out, row);
}

// These five keys also occur in PerfRow with the same spelling, so code reading them can serve
// both rows; the throat and cstar keys are found only there.
void fields(auto& each, const ThroatFrozenRow& row) {
    each.required("isp_s", row.isp_s, f64_field);
    each.required("exit_t_k", row.exit_t_k, f64_field);
    each.required("opt_expansion", row.opt_expansion, f64_field);
    each.required("thrust_coefficient", row.thrust_coefficient, f64_field);
    each.required("density_isp", row.density_isp, f64_field);
}

void write_json(json::Writer& out, const ThroatFrozenRow& row) {
    json::write_record(out, row);
}

// One point of the nozzle table. Specific impulse has three keys here, one for each ambient
// condition, so the plain isp_s of the performance rows is not among them.
void fields(auto& each, const NozzlePoint& point) {
    each.required("expansion_ratio", point.expansion_ratio, f64_field);
    each.required("exit_p_atm", point.exit_p_atm, f64_field);
    each.required("exit_t_k", point.exit_t_k, f64_field);
    each.required("isp_optimum_s", point.isp_optimum_s, f64_field);
    each.required("isp_vacuum_s", point.isp_vacuum_s, f64_field);
    each.required("isp_sea_level_s", point.isp_sea_level_s, f64_field);
    each.required("separates_at_sea_level", point.separates_at_sea_level, boolean_field);
}

void write_json(json::Writer& out, const NozzlePoint& point) {
    json::write_record(out, point);
}

// A station whose gas has no transport properties is null.
void fields(auto& each, const TransportSet& set) {
    // All three keys are declared as required, so a reader can look up each station and test for
    // null without first checking that the key exists.
    each.required("chamber", set.chamber, written_field);
    each.required("throat", set.throat, written_field);
    each.required("exhaust", set.exhaust, written_field);
}

void write_json(json::Writer& out, const TransportSet& set) {
    json::write_record(out, set);
}

// The top of the tree: the plain totals are written here, and the nested parts go through
// written_field to the writers of their own types.
void fields(auto& each, const SolveResult& result) {
    each.required("total_mass_g", result.total_mass_g, f64_field);
    each.required("density_g_cc", result.density_g_cc, f64_field);
    // The density above is written as a number whatever this flag says, so a reader must check the
    // flag before relying on it.
    each.required("density_known", result.density_known, boolean_field);
    each.required("gram_atoms", result.gram_atoms, named_amounts);
    each.required("system_enthalpy_cal", result.system_enthalpy_cal, f64_field);
    each.required("chamber", result.chamber, written_field);
    each.required("exhaust", result.exhaust, written_field);
    each.required("frozen", result.frozen, written_field);
    each.required("shifting", result.shifting, written_field);
    each.required("frozen_at_throat", result.frozen_at_throat, written_field);
    each.required("nozzle", result.nozzle, written_field);
    // A count, written as an unsigned whole number and not through f64_field like the measured
    // quantities.
    each.required("species_considered", result.species_considered, json::u64_field);
    each.required("warnings", result.warnings, texts_field);
    each.required("appearance", result.appearance, written_field);
    each.required("balance", result.balance, written_field);
    each.required("transport", result.transport, written_field);
}

// Starts the whole document: a single call writes the result with its nested records into the
// caller's writer.
void write_json(json::Writer& out, const SolveResult& result) {
    json::write_record(out, result);
}

}  // namespace performance

}  // namespace tavix_core
