/*
 * Turns a recipe sent by the page into the text of a Brakel propellant file. The JSON is read into
 * records through one field list for each type, which also serves the writing; reading settles
 * only the shape, and the ranges are checked by validate(). document() validates first, then
 * converts the figures to SI units, drops gas and size data that say nothing, works out how well
 * founded the weakest figure is, and writes the result. Errors come back as results with a
 * sentence for the user, and the first one found ends the work.
 */
#include "app/siblings/brakel.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "tavix_core/constants.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::brakel {

using tavix_core::fail;
using tavix_core::ok;
using tavix_core::Result;

namespace {

using json::Node;
using tavix_core::Error;

// A name's position is the numeric value of its enumerator: the readers cast a position to the
// enum and name() casts back. Change the order here, in SIZE_BASIS_WORDS and in the enum together.
constexpr std::array<std::string_view, 4> SIZE_BASIS_NAMES = {"user", "nominal", "inferred", "unrecorded"};
constexpr std::array<std::string_view, 4> SIZE_BASIS_WORDS = {"User", "Nominal", "Inferred", "Unrecorded"};
// Tied to the order of BondingStatus in the same way.
constexpr std::array<std::string_view, 3> BONDING_STATUS_NAMES = {"present", "none", "unrecorded"};
// The ingredient categories in lower case.
constexpr std::array<std::string_view, 11> ROLES = {"oxidizer",       "fuel",        "binder",   "metal",
                                                    "curative",       "plasticizer", "additive", "explosive",
                                                    "monopropellant", "air",         "other"};

constexpr std::string_view FORMAT = "velmora.propellant";
constexpr std::uint32_t VERSION = 3;
constexpr std::string_view EB_SCHEMA = "velmora.eb/2";
constexpr std::string_view NOTICE = "FICTITIOUS TEST DATA: not measured, not for motor design or flight.";

using tavix_core::constants::KG_M2_S_PER_LB_IN2_S;
using tavix_core::constants::METRES_PER_FOOT;
using tavix_core::constants::METRES_PER_INCH;
using tavix_core::constants::PA_PER_PSI;
// 1 g/cm³ is 1000 kg/m³.
constexpr double KG_M3_PER_G_CC = 1000.0;
// Names of erosive parameters, pinned properties and ids are kept short enough to be keys everywhere.
constexpr std::size_t LONGEST_NAME = 64;
// Grades whose percentages miss 100 by less than this make a complete split.
constexpr double GRADE_TOTAL_TOLERANCE = 0.05;

// Reads exactly two numbers. [0, 5e6] is taken; one element or three give a length error, and a
// bad number is reported at its own place in the array. Whether the ends are in order is left to
// check_law.
Result<std::array<double, 2>> read_pressure_range(const Node& node) {
    constexpr std::string_view TWO = "an array of length 2";
    const json::Value& value = node.value();
    if (!value.is_array()) return json::placed(Error{json::invalid_type(value, TWO)}, node);
    if (value.size() > 2) {
        return json::placed(Error{json::invalid_length(value.size(), "fewer elements in array")}, node);
    }
    if (value.size() < 2) return json::placed(Error{json::invalid_length(value.size(), TWO)}, node);
    std::array<double, 2> range{};
    for (std::size_t index = 0; index < 2; ++index) {
        auto end = json::read_f64(value[index]);
        if (!end) return json::placed(std::move(end).error(), node.item(index));
        range[index] = *end;
    }
    return range;
}

Result<std::map<std::string, json::Value>> read_params(const Node& node) {
    if (!node.value().is_object()) return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    std::map<std::string, json::Value> params;
    // If a key comes up twice, its last value wins.
    for (const auto& member : node.members()) params.insert_or_assign(std::string(member.key), member.value.value());
    return params;
}

// False for zero, negative numbers, infinity and NaN, so callers need no separate test for a
// finite value.
bool positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

bool blank(std::string_view text) {
    return tavix_core::text::trim(text).empty();
}

// The limit counts bytes, not letters: 40 letters of two bytes each make 80 and are refused. The
// length is taken before trimming, so surrounding spaces count too.
bool usable_name(std::string_view text) {
    return !blank(text) && text.size() <= LONGEST_NAME;
}

// -1 < n < 1.
bool usable_exponent(double n) {
    // The ends are excluded: 0.99 passes and 1 does not. A negative exponent, a rate that falls
    // with pressure, is allowed.
    return std::isfinite(n) && n > -1.0 && n < 1.0;
}

// Checks one law by itself; that at most one law is active is checked in Propellant::validate.
Result<void> check_law(const BurnLaw& law) {
    if (!positive(law.a_mm_s)) return fail("A burn rate law has no coefficient.");
    if (!usable_exponent(law.n)) return fail("A burn rate law's exponent must be between -1 and 1.");
    if (!positive(law.p_ref_Pa)) return fail("A burn rate law has no reference pressure.");
    if (law.valid_Pa) {
        const auto [low, high] = *law.valid_Pa;
        // A range may start at 0 and may be a single pressure, since only high < low is refused.
        // Negative or non-finite ends get the same message.
        if (!std::isfinite(low) || low < 0.0 || !std::isfinite(high) || high < low) {
            return fail("A burn rate law's pressure range runs backwards.");
        }
    }
    if (law.T_conditioning_K && !positive(*law.T_conditioning_K)) {
        return fail("A burn rate law's grain temperature must be above absolute zero.");
    }
    return ok();
}

// Checks the method's name first, because the later messages quote it.
Result<void> check_set(const ErosiveSet& set) {
    if (!usable_name(set.method)) return fail("An erosive parameter set names no method.");
    // Empty params are fine when the set carries a calibration or validation data instead.
    if (set.params.empty() && !set.calibration && set.validation.empty()) {
        return fail(fmt::format("The {} parameter set has no values.", set.method));
    }
    for (const auto& [name, value] : set.params) {
        if (!usable_name(name)) return fail(fmt::format("A {} parameter has no name.", set.method));
        // The type test must come first: get_ref may be asked for a string only when the value is
        // one.
        const bool choice = value.is_string() && !blank(value.get_ref<const std::string&>());
        if (!value.is_number() && !choice) {
            return fail(fmt::format("The {} parameter {} is neither a number nor a choice.", set.method, name));
        }
    }
    return ok();
}

// Checks the key first, because the messages after it quote it. The value may be zero or negative,
// as these are properties of many kinds, but it must be finite and have a unit.
Result<void> check_property(const std::string& key, const prov::Quantity& quantity) {
    if (!usable_name(key)) return fail("A pinned property has no name.");
    if (!std::isfinite(quantity.value)) return fail(fmt::format("{} is not a number.", key));
    if (blank(quantity.unit)) return fail(fmt::format("{} has no unit.", key));
    // The computed value is optional and is checked only when there is one.
    if (quantity.computed && !std::isfinite(*quantity.computed)) {
        return fail(fmt::format("{} has a computed value that is not a number.", key));
    }
    return ok();
}

// A station Brakel can use: every figure finite and above 0, the condensed fraction from 0 to 1.
bool usable(const std::optional<GasStation>& station) {
    if (!station) return false;
    const auto& s = *station;
    const bool figures = positive(s.viscosity) && positive(s.conductivity) && positive(s.prandtl) && positive(s.cp) &&
                         positive(s.gas_molar_mass);
    // Both ends are allowed: 0 is a gas with nothing condensed in it.
    return figures && std::isfinite(s.condensed_mass_fraction) && s.condensed_mass_fraction >= 0.0 &&
           s.condensed_mass_fraction <= 1.0;
}

// A station with even one unusable figure is dropped whole, so the file never carries a
// half-filled one.
std::optional<GasStation> if_usable(const std::optional<GasStation>& station) {
    return usable(station) ? station : std::nullopt;
}

// Sizes that say nothing become "unrecorded"; `grades_complete` is worked out from the grades themselves.
Composition normalised(Composition composition) {
    // Works on its own copy, since the composition is taken by value and the page's record stays
    // as it was sent.
    for (auto& ingredient : composition.ingredients) {
        double total = 0.0;
        for (auto& grade : ingredient.grades) {
            // Validation asks only that a size be there when the basis claims one, so "nominal"
            // with 0 microns gets this far. Here it loses the number and becomes "unrecorded",
            // which keeps basis and size in agreement.
            if (!grade.microns || !positive(*grade.microns)) {
                grade.microns.reset();
                grade.size_basis = SizeBasis::Unrecorded;
            }
            total += grade.percent;
        }
        // Overwrites whatever the page sent. Grades of 70 and 29.97 total 99.97, which misses 100
        // by 0.03 and counts as complete; 70 and 29.9 miss by 0.1 and do not. Without grades there
        // is nothing to say and the value is empty.
        ingredient.grades_complete = ingredient.grades.empty()
                                         ? std::nullopt
                                         : std::optional<bool>(std::abs(total - 100.0) < GRADE_TOTAL_TOLERANCE);
    }
    return composition;
}

// Collects the provenance of the figures that go into the file and returns the weakest, so one
// estimated input marks the whole propellant. The other burn rate laws and the erosive sets do not
// count, though they are written to the file as well.
prov::Provenance weakest_published(const Propellant& record) {
    std::vector<prov::Provenance> set;
    // Validation has made sure that there is at most one active law, so the first one found is the
    // one in use.
    const auto active = std::find_if(record.burn_rate_laws.begin(), record.burn_rate_laws.end(),
                                     [](const BurnLaw& law) { return law.active; });
    if (active != record.burn_rate_laws.end()) {
        set.push_back(active->provenance);
    } else {
        // With no active law the record's own a and n stand alone, and the flag tells whether they
        // were estimated or fitted.
        set.push_back(record.burn_law_estimated ? prov::Provenance::Estimated : prov::Provenance::Fitted);
    }
    set.push_back(prov::Provenance::Computed);  // the thermochemistry
    if (record.gas) set.push_back(record.gas_estimated ? prov::Provenance::Estimated : prov::Provenance::Computed);
    for (const auto& [key, quantity] : record.properties) set.push_back(quantity.provenance);
    // The set holds at least the burn law and the thermochemistry, so there is always a weakest
    // entry to take.
    return *prov::weakest(set);
}

// Puts the origin of the figures into the words the file uses. `weakest` is passed in so that the
// floor written here and the notice in file_propellant rest on the same result.
Provenance provenance_block(const Propellant& record, prov::Provenance weakest) {
    Provenance block;
    block.burn_law = record.burn_law_estimated ? "estimated_from_kn" : "measured";
    block.thermochemistry = "calculated";
    block.gas = record.gas_estimated ? "calculated_with_estimates" : "calculated";
    // Both composition entries are set together or not at all.
    if (record.composition) {
        block.composition = "user";
        const auto& ingredients = record.composition->ingredients;
        // One custom ingredient is enough to change the wording for the whole list.
        const bool custom = std::any_of(ingredients.begin(), ingredients.end(),
                                        [](const CompIngredient& ingredient) { return ingredient.custom; });
        block.ingredient_data = custom ? "library_and_custom" : "library";
    }
    block.floor = std::string(prov::name(weakest));
    return block;
}

// Builds the SI form of a record that has passed validate(), and does not check its figures again.
// The coefficient's unit depends on the exponent: a = 0.01 with n = 0.5 gives 0.01 × 0.0254 /
// 6894.757^0.5 = 0.000254 / 83.03, about 3.06e-6. At 1000 psi both forms give about 8.03 mm/s, so
// a and n must be converted as a pair.
FilePropellant file_propellant(const Propellant& record, std::string_view generator) {
    namespace text = tavix_core::text;
    FilePropellant file;
    if (record.id) file.id = std::string(text::trim(*record.id));
    file.revision = record.revision;
    file.name = std::string(text::trim(record.name));
    // 1.8 g/cm³ becomes 1800 kg/m³.
    file.density = record.density_g_cc * KG_M3_PER_G_CC;
    // r = a·Pⁿ in in/s at psi becomes m/s at Pa: a × 0.0254 / 6894.757…ⁿ.
    file.tabs.push_back(Tab{record.a * METRES_PER_INCH / std::pow(PA_PER_PSI, record.n), record.n,
                            record.min_pressure_psi * PA_PER_PSI, record.max_pressure_psi * PA_PER_PSI});
    file.gamma = record.gamma;
    file.molar_mass = record.molar_mass;
    file.chamber_t = record.chamber_t_k;
    // 5000 ft/s becomes 1524 m/s. A missing, zero or non-finite value does not fail the export;
    // the figure is just left empty.
    if (record.cstar_ft_s && positive(*record.cstar_ft_s)) file.cstar = *record.cstar_ft_s * METRES_PER_FOOT;
    file.cstar_efficiency = record.cstar_efficiency;
    // Stations are judged one by one: a bad throat does not cost the chamber its data. When none
    // of the three is usable, the gas block is left out rather than written empty.
    if (record.gas) {
        Gas gas{if_usable(record.gas->chamber), if_usable(record.gas->throat), if_usable(record.gas->exit)};
        if (gas.chamber || gas.throat || gas.exit) file.gas = gas;
    }
    if (record.composition) file.composition = normalised(*record.composition);
    // Worked out once, for both the provenance block and the notice below.
    const auto weakest = weakest_published(record);
    file.provenance = provenance_block(record, weakest);
    file.properties = record.properties;
    file.burn_rate_laws = record.burn_rate_laws;
    file.erosive_sets = record.erosive_sets;
    // Relies on the order of the Provenance enumerators: Synthetic and whatever is ranked after it
    // bring the notice into the file.
    if (weakest >= prov::Provenance::Synthetic) file.notice = std::string(NOTICE);
    for (const auto& test : record.tests) {
        TestPoint point{test.pressure_psi * PA_PER_PSI, test.rate_in_s * METRES_PER_INCH, std::nullopt};
        // An unusable mass flux is dropped while the test itself stays, since pressure and rate
        // are still good. 0.5 lb/(in²·s) becomes about 351.5 kg/(m²·s).
        if (test.mass_flux_lb_in2_s && positive(*test.mass_flux_lb_in2_s)) {
            point.mass_flux = *test.mass_flux_lb_in2_s * KG_M2_S_PER_LB_IN2_S;
        }
        file.tests.push_back(point);
    }
    file.notes = std::string(text::trim(record.notes));
    // The generator's text is written here and also at the top of the document.
    file.source = std::string(generator);
    return file;
}

}  // namespace

// ---- The records' fields: each record's reader and writer both work from its one list ----------------

namespace {

using json::nullable;
using json::Of;
using json::record_field;
using json::sequence;
using json::Skip;

// Short names for the field kinds, so that the lists below read as tables. A kind pairs a reader
// with a writer, and what one writes the other must accept.
constexpr auto text = json::text_field;
constexpr auto f64 = json::f64_field;
constexpr auto boolean = json::boolean_field;
constexpr auto u32 = json::u32_field;
constexpr auto texts = json::texts_field;
const auto size_basis = json::field_kind(read_size_basis, [](SizeBasis basis) { return json::Value(name(basis)); });
const auto bonding_status =
    json::field_kind(read_bonding_status, [](BondingStatus status) { return json::Value(name(status)); });
const auto provenance =
    json::field_kind(prov::read_provenance, [](prov::Provenance kind) { return json::Value(prov::name(kind)); });
const auto source = json::field_kind(prov::read_source, [](const prov::Source& from) { return prov::to_json(from); });
const auto properties =
    json::field_kind(prov::read_properties, [](const prov::Properties& list) { return prov::to_json(list); });
// Writes the pair back as the two-element array that read_pressure_range expects.
const auto pressure_range = json::field_kind(read_pressure_range, [](const std::array<double, 2>& range) {
    return json::Value::array({json::number(range[0]), json::number(range[1])});
});
// Values kept whole are written with their keys in byte order.
const auto any = json::field_kind(json::read_any, [](const json::Value& value) { return json::sorted_keys(value); });
const auto values = json::sequence(any);
// The map already keeps the outer keys in order; sorted_keys does the same for objects nested
// inside a value. Equal sets therefore give equal text.
const auto params = json::field_kind(read_params, [](const std::map<std::string, json::Value>& list) {
    json::Value object = json::Value::object();
    for (const auto& [key, value] : list) object[key] = json::sorted_keys(value);
    return object;
});

}  // namespace

// The size basis is required although the size is not, so a grade without a number still has to
// say why it has none.
void fields(auto& each, Of<GradeFraction> auto& grade) {
    each.exchanged("GradeFraction");
    each.required("label", grade.label, text);
    each.required("percent", grade.percent, f64);
    each.optional("microns", grade.microns, nullable(f64), Skip::IfNone);
    each.required("size_basis", grade.size_basis, size_basis);
}

// An ingredient without grades has no "grades" key at all, and then "grades_complete" is left out
// with it, even if it holds a value.
void fields(auto& each, Of<CompIngredient> auto& ingredient) {
    each.exchanged("CompIngredient");
    each.required("name", ingredient.name, text);
    each.required("percent", ingredient.percent, f64);
    each.required("role", ingredient.role, text);
    each.optional("qor_id", ingredient.qor_id, nullable(u32), Skip::IfNone);
    each.required("custom", ingredient.custom, boolean);
    each.optional("grades", ingredient.grades, sequence(record_field<GradeFraction>), Skip::IfEmpty);
    // Only beside the grades it speaks of.
    each.optional("grades_complete", ingredient.grades_complete, nullable(boolean),
                  !ingredient.grades.empty() && ingredient.grades_complete.has_value());
}

void fields(auto& each, Of<Binder> auto& binder) {
    each.exchanged("Binder");
    each.required("ingredient", binder.ingredient, text);
    each.required("confirmed", binder.confirmed, boolean);
}

// The ingredient may be missing here whatever the status; Composition::validate asks for it when
// the status is "present".
void fields(auto& each, Of<BondingAgent> auto& agent) {
    each.exchanged("BondingAgent");
    each.required("status", agent.status, bonding_status);
    each.optional("ingredient", agent.ingredient, nullable(text), Skip::IfNone);
}

// A missing binder is allowed, but the bonding agent must be given, if only to say that it is
// unrecorded.
void fields(auto& each, Of<Composition> auto& composition) {
    each.exchanged("Composition");
    each.required("basis", composition.basis, text);
    each.required("ingredients", composition.ingredients, sequence(record_field<CompIngredient>));
    each.optional("binder", composition.binder, nullable(record_field<Binder>), Skip::IfNone);
    each.required("bonding_agent", composition.bonding_agent, record_field<BondingAgent>);
}

// Unset optional figures are left out of the file instead of being written as null. The pressures
// here are already in Pa and the coefficient in mm/s, so file_propellant copies the laws without
// converting them.
void fields(auto& each, Of<BurnLaw> auto& law) {
    each.exchanged("BurnLaw");
    each.optional("label", law.label, text, Skip::IfEmpty);
    each.required("a_mm_s", law.a_mm_s, f64);
    each.required("n", law.n, f64);
    each.required("p_ref_Pa", law.p_ref_Pa, f64);
    each.optional("valid_Pa", law.valid_Pa, nullable(pressure_range), Skip::IfNone);
    each.optional("T_conditioning_K", law.T_conditioning_K, nullable(f64), Skip::IfNone);
    each.optional("r2", law.r2, nullable(f64), Skip::IfNone);
    each.optional("tests", law.tests, texts);
    each.required("provenance", law.provenance, provenance);
    each.optional("source", law.source, source);
    each.required("active", law.active, boolean);
}

// "params" must be present but may be an empty object; check_set then wants a calibration or
// validation data beside it. The calibration and the validation entries are kept as raw JSON and
// not interpreted here.
void fields(auto& each, Of<ErosiveSet> auto& set) {
    each.exchanged("ErosiveSet");
    each.required("method", set.method, text);
    each.optional("method_version", set.method_version, nullable(text), Skip::IfNone);
    each.required("params", set.params, params);
    each.required("provenance", set.provenance, provenance);
    each.optional("source", set.source, source);
    each.optional("fitted_from_tests", set.fitted_from_tests, texts);
    each.optional("updated", set.updated, text, Skip::IfEmpty);
    each.optional("calibration", set.calibration, nullable(any), Skip::IfNone);
    each.optional("validation", set.validation, values, Skip::IfEmpty);
}

// Every figure is required, so a station with a missing key does not read. One that reads but has
// a useless value is dropped later by if_usable.
void fields(auto& each, Of<GasStation> auto& station) {
    each.exchanged("GasStation");
    each.required("viscosity", station.viscosity, f64);
    each.required("conductivity", station.conductivity, f64);
    each.required("prandtl", station.prandtl, f64);
    each.required("cp", station.cp, f64);
    each.required("gas_molar_mass", station.gas_molar_mass, f64);
    each.required("condensed_mass_fraction", station.condensed_mass_fraction, f64);
}

// Any of the three stations may be missing.
void fields(auto& each, Of<Gas> auto& gas) {
    each.exchanged("Gas");
    each.optional("chamber", gas.chamber, nullable(record_field<GasStation>), Skip::IfNone);
    each.optional("throat", gas.throat, nullable(record_field<GasStation>), Skip::IfNone);
    each.optional("exit", gas.exit, nullable(record_field<GasStation>), Skip::IfNone);
}

// The record the page sends; it is never written.
void fields(auto& each, Of<Test> auto& test) {
    each.exchanged("Test");
    each.required("pressure_psi", test.pressure_psi, f64);
    each.required("rate_in_s", test.rate_in_s, f64);
    each.optional("mass_flux_lb_in2_s", test.mass_flux_lb_in2_s, nullable(f64));
}

// The recipe in the page's units: psi, in/s, g/cm³ and ft/s. The keys and units differ from those
// of FilePropellant, so the two lists must not be merged. The numbers are read here without range
// checks, which are left to Propellant::validate.
void fields(auto& each, Of<Propellant> auto& record) {
    each.exchanged("Propellant");
    each.optional("id", record.id, nullable(text));
    each.optional("revision", record.revision, nullable(u32));
    each.optional("gas", record.gas, nullable(record_field<Gas>));
    each.optional("composition", record.composition, nullable(record_field<Composition>));
    each.optional("burn_law_estimated", record.burn_law_estimated, boolean);
    each.optional("gas_estimated", record.gas_estimated, boolean);
    each.optional("burn_rate_laws", record.burn_rate_laws, sequence(record_field<BurnLaw>));
    each.optional("erosive_sets", record.erosive_sets, sequence(record_field<ErosiveSet>));
    each.optional("properties", record.properties, properties);
    each.required("name", record.name, text);
    each.required("density_g_cc", record.density_g_cc, f64);
    each.required("a", record.a, f64);
    each.required("n", record.n, f64);
    each.required("gamma", record.gamma, f64);
    each.required("chamber_t_k", record.chamber_t_k, f64);
    each.required("molar_mass", record.molar_mass, f64);
    each.required("min_pressure_psi", record.min_pressure_psi, f64);
    each.required("max_pressure_psi", record.max_pressure_psi, f64);
    each.optional("cstar_ft_s", record.cstar_ft_s, nullable(f64));
    each.required("cstar_efficiency", record.cstar_efficiency, f64);
    each.optional("tests", record.tests, sequence(record_field<Test>));
    each.optional("notes", record.notes, text);
}

// The document's own records, which only this program writes.
void fields(auto& each, Of<Tab> auto& tab) {
    each.exchanged("Tab");
    each.required("a", tab.a, f64);
    each.required("n", tab.n, f64);
    each.required("min_pressure", tab.min_pressure, f64);
    each.required("max_pressure", tab.max_pressure, f64);
}

// A test in SI units: Pa, m/s and kg/(m²·s).
void fields(auto& each, Of<TestPoint> auto& point) {
    each.exchanged("TestPoint");
    each.required("pressure", point.pressure, f64);
    each.required("rate", point.rate, f64);
    each.optional("mass_flux", point.mass_flux, nullable(f64), Skip::IfNone);
}

// "composition" and "ingredient_data" are missing together when the recipe has no composition,
// because provenance_block sets both or neither.
void fields(auto& each, Of<Provenance> auto& block) {
    each.exchanged("Provenance");
    each.required("burn_law", block.burn_law, text);
    each.required("thermochemistry", block.thermochemistry, text);
    each.required("gas", block.gas, text);
    each.optional("composition", block.composition, nullable(text), Skip::IfNone);
    each.required("floor", block.floor, text);
    each.optional("ingredient_data", block.ingredient_data, nullable(text), Skip::IfNone);
}

// The propellant in SI units. "cstar" is a required key that may hold no value, whereas id, gas,
// composition and notice are left out when empty, so a reader of the file has to handle both
// forms.
void fields(auto& each, Of<FilePropellant> auto& propellant) {
    each.exchanged("FilePropellant");
    each.optional("id", propellant.id, nullable(text), Skip::IfNone);
    each.optional("revision", propellant.revision, nullable(u32), Skip::IfNone);
    each.required("name", propellant.name, text);
    each.required("density", propellant.density, f64);
    each.required("tabs", propellant.tabs, sequence(record_field<Tab>));
    each.required("gamma", propellant.gamma, f64);
    each.required("molar_mass", propellant.molar_mass, f64);
    each.required("chamber_t", propellant.chamber_t, f64);
    each.required("cstar", propellant.cstar, nullable(f64));
    each.required("cstar_efficiency", propellant.cstar_efficiency, f64);
    each.optional("gas", propellant.gas, nullable(record_field<Gas>), Skip::IfNone);
    each.optional("composition", propellant.composition, nullable(record_field<Composition>), Skip::IfNone);
    each.required("provenance", propellant.provenance, record_field<Provenance>);
    each.optional("properties", propellant.properties, properties, Skip::IfEmpty);
    each.optional("burn_rate_laws", propellant.burn_rate_laws, sequence(record_field<BurnLaw>), Skip::IfEmpty);
    each.optional("erosive_sets", propellant.erosive_sets, sequence(record_field<ErosiveSet>), Skip::IfEmpty);
    each.optional("notice", propellant.notice, nullable(text), Skip::IfNone);
    each.required("tests", propellant.tests, sequence(record_field<TestPoint>));
    each.required("notes", propellant.notes, text);
    each.required("source", propellant.source, text);
}

// The outer layer of the document. Format and version come first, so a reader can tell what it has
// before it reaches the propellant.
void fields(auto& each, Of<File> auto& file) {
    each.exchanged("File");
    each.required("format", file.format, text);
    each.required("version", file.version, u32);
    each.required("generator", file.generator, text);
    each.optional("eb_schema", file.eb_schema, nullable(text), Skip::IfNone);
    each.required("propellant", file.propellant, record_field<FilePropellant>);
}

// at() throws for a value outside the list instead of reading past it. When that happens while the
// document is being written, document() turns it into an error.
std::string_view name(SizeBasis basis) {
    return SIZE_BASIS_NAMES.at(static_cast<std::size_t>(basis));
}

// Bounded by at() as well.
std::string_view name(BondingStatus status) {
    return BONDING_STATUS_NAMES.at(static_cast<std::size_t>(status));
}

// ---- Checks ------------------------------------------------------------------------------------------

Result<void> Composition::validate() const {
    // Percentages by mass are the only basis accepted; the rest of the code does not convert from
    // another.
    if (basis != "mass_percent") return fail("The composition must be given as mass percentages.");
    for (const auto& ingredient : ingredients) {
        const auto& name = ingredient.name;
        if (blank(name)) return fail("An ingredient in the composition has no name.");
        // Zero is allowed, so an ingredient may be listed without being used.
        if (!std::isfinite(ingredient.percent) || ingredient.percent < 0.0) {
            return fail(fmt::format("{} has no usable percentage.", name));
        }
        // The match is exact: "fuel" passes, "Fuel" does not. The message quotes the role as it
        // came, so stray spaces or capitals show.
        if (std::find(ROLES.begin(), ROLES.end(), ingredient.role) == ROLES.end()) {
            return fail(
                fmt::format("{} has an unknown role {}.", name, tavix_core::text::debug_quote(ingredient.role)));
        }
        for (const auto& grade : ingredient.grades) {
            if (!std::isfinite(grade.percent) || grade.percent < 0.0) {
                return fail(fmt::format("A grade of {} has no usable percentage.", name));
            }
            // Size and basis must agree in both directions: a number is there exactly when the
            // basis is something other than "unrecorded". "nominal" without microns fails, and so
            // does "unrecorded" with 200. Whether the number is usable is not judged here but in
            // normalised().
            const bool wants_size = grade.size_basis != SizeBasis::Unrecorded;
            const auto basis_word = SIZE_BASIS_WORDS.at(static_cast<std::size_t>(grade.size_basis));
            if (wants_size && !grade.microns) {
                return fail(fmt::format("A grade of {} says its size is {} but has no number.", name, basis_word));
            }
            if (!wants_size && grade.microns) {
                return fail(fmt::format("A grade of {} says its size is {} but carries a number.", name, basis_word));
            }
        }
    }
    if (bonding_agent.status == BondingStatus::Present && !bonding_agent.ingredient) {
        return fail("A bonding agent is said to be present but it is not named.");
    }
    return ok();
}

// Checks the record as sent, before any conversion, and returns the first problem. The order
// decides which sentence the user sees when several things are wrong; messages that name a page
// tell where to mend it.
Result<void> Propellant::validate() const {
    if (blank(name))
        return fail("Give the recipe a name on the Formulation page first; Brakel shows the propellant by name.");
    const auto active =
        std::count_if(burn_rate_laws.begin(), burn_rate_laws.end(), [](const BurnLaw& law) { return law.active; });
    // No active law at all is fine: weakest_published then goes by burn_law_estimated.
    if (active > 1) return fail("Only one burn rate law can be in use at a time.");
    // Laws that are not in use are checked too, since they are all written to the file.
    for (const auto& law : burn_rate_laws) {
        if (auto checked = check_law(law); !checked) return checked;
    }
    for (const auto& set : erosive_sets) {
        if (auto checked = check_set(set); !checked) return checked;
    }
    for (const auto& [key, quantity] : properties) {
        if (auto checked = check_property(key, quantity); !checked) return checked;
    }
    if (!positive(density_g_cc)) return fail("The recipe has no density, which Brakel needs.");
    // A missing fit shows up as a zero or non-finite coefficient, hence the hint about the Burn
    // Rate page. An exponent that is a number but out of range gets its own message below.
    if (!positive(a) || !std::isfinite(n))
        return fail("Brakel needs a burn rate. Fit one on the Burn Rate page first.");
    if (!usable_exponent(n)) return fail("The burn rate exponent must be between -1 and 1.");
    // Exactly 1 is refused as well.
    if (!std::isfinite(gamma) || gamma <= 1.0) return fail("The ratio of specific heats must be above 1.");
    // The temperature must be above 1 K, not just above 0, so a placeholder of 1 also counts as
    // unsolved.
    if (!std::isfinite(chamber_t_k) || chamber_t_k <= 1.0 || !positive(molar_mass)) {
        return fail(
            "The recipe has no usable chamber temperature or molar mass. Solve it on the Formulation page first.");
    }
    // The range may start at 0 but needs some width: 0 to 1000 psi passes, 500 to 500 does not.
    // This is stricter than check_law, where a single pressure will do.
    if (!std::isfinite(min_pressure_psi) || !std::isfinite(max_pressure_psi) || min_pressure_psi < 0.0 ||
        min_pressure_psi >= max_pressure_psi) {
        return fail("The burn rate needs a pressure range, lowest below highest.");
    }
    // The value is a fraction although the message speaks of percent: 0.95 stands for 95 percent,
    // and 95 would be refused.
    if (!positive(cstar_efficiency) || cstar_efficiency > 1.0)
        return fail("c* efficiency must be between 1 and 100 percent.");
    for (const auto& test : tests) {
        // The mass flux is not looked at, because an unusable one is simply left out of the file.
        if (!positive(test.pressure_psi) || !positive(test.rate_in_s)) {
            return fail("One of the test firings has no usable pressure or burn rate. Check the Burn Rate page.");
        }
    }
    // A record without an id passes; one with a blank or overlong id does not. The same goes for
    // the revision below, which may be missing but not 0.
    if (id && !usable_name(*id)) return fail("The propellant identity is not usable. Save the recipe again.");
    if (revision && *revision == 0) return fail("The propellant revision must start at 1.");
    // The composition is optional and comes last, so its own result is the answer.
    if (composition) return composition->validate();
    return ok();
}

// ---- The document ------------------------------------------------------------------------------------

Result<std::string> Propellant::document(const Propellant& record, std::string_view generator) {
    // Must come before the conversion: file_propellant takes the figures as they are, and an
    // infinite density, for example, would go straight into the file.
    if (auto checked = record.validate(); !checked) return std::move(checked).error();
    File file;
    file.format = std::string(FORMAT);
    file.version = VERSION;
    file.generator = std::string(generator);
    // The schema is named only when the file carries pinned properties or erosive sets, the parts
    // it applies to.
    if (!record.properties.empty() || !record.erosive_sets.empty()) file.eb_schema = std::string(EB_SCHEMA);
    file.propellant = file_propellant(record, generator);
    // Exceptions thrown while the JSON is built or printed become an ordinary error here, so the
    // caller has one kind of failure to handle.
    try {
        return json::dump_pretty(json::to_value(file));
    } catch (const std::exception& error) {
        return fail(fmt::format("Could not write the Brakel file: {}", error.what()));
    }
}

// ---- Readers -----------------------------------------------------------------------------------------

Result<SizeBasis> read_size_basis(const Node& node) {
    // The reader returns a position in the list of names, which is the enumerator's value:
    // "nominal" is at position 1 and becomes the enumerator with value 1. An unknown name comes
    // back as the reader's error.
    auto position = json::read_unit_variant(node, SIZE_BASIS_NAMES);
    if (!position) return std::move(position).error();
    return static_cast<SizeBasis>(*position);
}

Result<BondingStatus> read_bonding_status(const Node& node) {
    // Works as in read_size_basis, with the bonding names.
    auto position = json::read_unit_variant(node, BONDING_STATUS_NAMES);
    if (!position) return std::move(position).error();
    return static_cast<BondingStatus>(*position);
}

// The body is visible only in this source, so other sources can use it just for the types
// instantiated below. A new record type that is to be read from elsewhere needs its own line
// there, or the program does not link.
template <typename T>
Result<T> read_part(const Node& node) {
    return json::read_record<T>(node);
}
template Result<GradeFraction> read_part(const Node& node);
template Result<CompIngredient> read_part(const Node& node);
template Result<Binder> read_part(const Node& node);
template Result<BondingAgent> read_part(const Node& node);
template Result<Composition> read_part(const Node& node);
template Result<BurnLaw> read_part(const Node& node);
template Result<ErosiveSet> read_part(const Node& node);
template Result<GasStation> read_part(const Node& node);
template Result<Gas> read_part(const Node& node);
template Result<Test> read_part(const Node& node);

// A successful read means that the shape is right, not that the figures are usable; document()
// runs validate() itself before it writes.
Result<Propellant> read_propellant(const Node& node) {
    return json::read_record<Propellant>(node);
}

}  // namespace ombrel_lib::brakel
