#include "app/siblings/brakel.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "tavix_core/constants.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::brakel {

using tavix_core::fail;
using tavix_core::ok;
using tavix_core::Result;

namespace {

using json::ArgumentError;
using json::LenientFields;
using json::Node;

constexpr std::array<std::string_view, 4> SIZE_BASIS_NAMES = {"user", "nominal", "inferred", "unrecorded"};
constexpr std::array<std::string_view, 4> SIZE_BASIS_WORDS = {"User", "Nominal", "Inferred", "Unrecorded"};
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
constexpr double KG_M3_PER_G_CC = 1000.0;
// Names of erosive parameters, pinned properties and ids are kept short enough to be keys everywhere.
constexpr std::size_t LONGEST_NAME = 64;
// Grades whose percentages miss 100 by less than this make a complete split.
constexpr double GRADE_TOTAL_TOLERANCE = 0.05;

template <typename T>
Read<T> refused(ArgumentError error) {
    return Read<T>(std::move(error));
}

template <typename T, typename Reader>
auto nullable(Reader read) {
    return [read](const Node& node) { return json::read_nullable<T>(read, node); };
}

Read<std::optional<double>> read_optional_f64(const Node& node) {
    return json::read_nullable<double>(json::read_f64, node);
}

Read<std::optional<std::string>> read_optional_text(const Node& node) {
    return json::read_nullable<std::string>(json::read_text, node);
}

Read<std::array<double, 2>> read_pressure_range(const Node& node) {
    constexpr std::string_view TWO = "an array of length 2";
    const json::Value& value = node.value();
    if (!value.is_array()) return json::placed(ArgumentError{json::invalid_type(value, TWO)}, node);
    if (value.size() > 2) {
        return json::placed(ArgumentError{json::invalid_length(value.size(), "fewer elements in array")}, node);
    }
    if (value.size() < 2) return json::placed(ArgumentError{json::invalid_length(value.size(), TWO)}, node);
    std::array<double, 2> range{};
    for (std::size_t index = 0; index < 2; ++index) {
        auto end = json::read_f64(value[index]);
        if (auto* error = std::get_if<ArgumentError>(&end)) return json::placed(std::move(*error), node.item(index));
        range[index] = std::get<double>(end);
    }
    return range;
}

Read<std::map<std::string, json::Value>> read_params(const Node& node) {
    if (!node.value().is_object()) return json::placed(ArgumentError{json::invalid_type(node.value(), "a map")}, node);
    std::map<std::string, json::Value> params;
    for (const auto& member : node.members()) params.insert_or_assign(std::string(member.key), member.value.value());
    return params;
}

Read<std::vector<json::Value>> read_values(const Node& node) {
    return json::read_sequence<json::Value, json::read_any>(node);
}

Read<std::optional<json::Value>> read_optional_value(const Node& node) {
    return json::read_nullable<json::Value>(json::read_any, node);
}

bool positive(double value) {
    return std::isfinite(value) && value > 0.0;
}

bool blank(std::string_view text) {
    return tavix_core::text::trim(text).empty();
}

bool usable_name(std::string_view text) {
    return !blank(text) && text.size() <= LONGEST_NAME;
}

// -1 < n < 1.
bool usable_exponent(double n) {
    return std::isfinite(n) && n > -1.0 && n < 1.0;
}

Result<void> check_law(const BurnLaw& law) {
    if (!positive(law.a_mm_s)) return fail("A burn rate law has no coefficient.");
    if (!usable_exponent(law.n)) return fail("A burn rate law's exponent must be between -1 and 1.");
    if (!positive(law.p_ref_Pa)) return fail("A burn rate law has no reference pressure.");
    if (law.valid_Pa) {
        const auto [low, high] = *law.valid_Pa;
        if (!std::isfinite(low) || low < 0.0 || !std::isfinite(high) || high < low) {
            return fail("A burn rate law's pressure range runs backwards.");
        }
    }
    if (law.T_conditioning_K && !positive(*law.T_conditioning_K)) {
        return fail("A burn rate law's grain temperature must be above absolute zero.");
    }
    return ok();
}

Result<void> check_set(const ErosiveSet& set) {
    if (!usable_name(set.method)) return fail("An erosive parameter set names no method.");
    if (set.params.empty() && !set.calibration && set.validation.empty()) {
        return fail(fmt::format("The {} parameter set has no values.", set.method));
    }
    for (const auto& [name, value] : set.params) {
        if (!usable_name(name)) return fail(fmt::format("A {} parameter has no name.", set.method));
        const bool choice = value.is_string() && !blank(value.get_ref<const std::string&>());
        if (!value.is_number() && !choice) {
            return fail(fmt::format("The {} parameter {} is neither a number nor a choice.", set.method, name));
        }
    }
    return ok();
}

Result<void> check_property(const std::string& key, const prov::Quantity& quantity) {
    if (!usable_name(key)) return fail("A pinned property has no name.");
    if (!std::isfinite(quantity.value)) return fail(fmt::format("{} is not a number.", key));
    if (blank(quantity.unit)) return fail(fmt::format("{} has no unit.", key));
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
    return figures && std::isfinite(s.condensed_mass_fraction) && s.condensed_mass_fraction >= 0.0 &&
           s.condensed_mass_fraction <= 1.0;
}

std::optional<GasStation> if_usable(const std::optional<GasStation>& station) {
    return usable(station) ? station : std::nullopt;
}

// Sizes that say nothing become "unrecorded"; `grades_complete` is worked out from the grades themselves.
Composition normalised(Composition composition) {
    for (auto& ingredient : composition.ingredients) {
        double total = 0.0;
        for (auto& grade : ingredient.grades) {
            if (!grade.microns || !positive(*grade.microns)) {
                grade.microns.reset();
                grade.size_basis = SizeBasis::Unrecorded;
            }
            total += grade.percent;
        }
        ingredient.grades_complete = ingredient.grades.empty()
                                         ? std::nullopt
                                         : std::optional<bool>(std::abs(total - 100.0) < GRADE_TOTAL_TOLERANCE);
    }
    return composition;
}

prov::Provenance weakest_published(const Propellant& record) {
    std::vector<prov::Provenance> set;
    const auto active = std::find_if(record.burn_rate_laws.begin(), record.burn_rate_laws.end(),
                                     [](const BurnLaw& law) { return law.active; });
    if (active != record.burn_rate_laws.end()) {
        set.push_back(active->provenance);
    } else {
        set.push_back(record.burn_law_estimated ? prov::Provenance::Estimated : prov::Provenance::Fitted);
    }
    set.push_back(prov::Provenance::Computed);  // the thermochemistry
    if (record.gas) set.push_back(record.gas_estimated ? prov::Provenance::Estimated : prov::Provenance::Computed);
    for (const auto& [key, quantity] : record.properties) set.push_back(quantity.provenance);
    return *prov::weakest(set);
}

Provenance provenance_block(const Propellant& record, prov::Provenance weakest) {
    Provenance block;
    block.burn_law = record.burn_law_estimated ? "estimated_from_kn" : "measured";
    block.thermochemistry = "calculated";
    block.gas = record.gas_estimated ? "calculated_with_estimates" : "calculated";
    if (record.composition) {
        block.composition = "user";
        const auto& ingredients = record.composition->ingredients;
        const bool custom = std::any_of(ingredients.begin(), ingredients.end(),
                                        [](const CompIngredient& ingredient) { return ingredient.custom; });
        block.ingredient_data = custom ? "library_and_custom" : "library";
    }
    block.floor = std::string(prov::name(weakest));
    return block;
}

FilePropellant file_propellant(const Propellant& record, std::string_view generator) {
    namespace text = tavix_core::text;
    FilePropellant file;
    if (record.id) file.id = std::string(text::trim(*record.id));
    file.revision = record.revision;
    file.name = std::string(text::trim(record.name));
    file.density = record.density_g_cc * KG_M3_PER_G_CC;
    // r = a·Pⁿ in in/s at psi becomes m/s at Pa: a × 0.0254 / 6894.757…ⁿ.
    file.tabs.push_back(Tab{record.a * METRES_PER_INCH / std::pow(PA_PER_PSI, record.n), record.n,
                            record.min_pressure_psi * PA_PER_PSI, record.max_pressure_psi * PA_PER_PSI});
    file.gamma = record.gamma;
    file.molar_mass = record.molar_mass;
    file.chamber_t = record.chamber_t_k;
    if (record.cstar_ft_s && positive(*record.cstar_ft_s)) file.cstar = *record.cstar_ft_s * METRES_PER_FOOT;
    file.cstar_efficiency = record.cstar_efficiency;
    if (record.gas) {
        Gas gas{if_usable(record.gas->chamber), if_usable(record.gas->throat), if_usable(record.gas->exit)};
        if (gas.chamber || gas.throat || gas.exit) file.gas = gas;
    }
    if (record.composition) file.composition = normalised(*record.composition);
    const auto weakest = weakest_published(record);
    file.provenance = provenance_block(record, weakest);
    file.properties = record.properties;
    file.burn_rate_laws = record.burn_rate_laws;
    file.erosive_sets = record.erosive_sets;
    if (weakest >= prov::Provenance::Synthetic) file.notice = std::string(NOTICE);
    for (const auto& test : record.tests) {
        TestPoint point{test.pressure_psi * PA_PER_PSI, test.rate_in_s * METRES_PER_INCH, std::nullopt};
        if (test.mass_flux_lb_in2_s && positive(*test.mass_flux_lb_in2_s)) {
            point.mass_flux = *test.mass_flux_lb_in2_s * KG_M2_S_PER_LB_IN2_S;
        }
        file.tests.push_back(point);
    }
    file.notes = std::string(text::trim(record.notes));
    file.source = std::string(generator);
    return file;
}

json::Value texts(const std::vector<std::string>& list) {
    json::Value array = json::Value::array();
    for (const auto& text : list) array.push_back(text);
    return array;
}

json::Value to_json(const GradeFraction& grade) {
    json::Value object = json::Value::object();
    object["label"] = grade.label;
    object["percent"] = json::number(grade.percent);
    if (grade.microns) object["microns"] = json::number(*grade.microns);
    object["size_basis"] = name(grade.size_basis);
    return object;
}

json::Value to_json(const CompIngredient& ingredient) {
    json::Value object = json::Value::object();
    object["name"] = ingredient.name;
    object["percent"] = json::number(ingredient.percent);
    object["role"] = ingredient.role;
    if (ingredient.qor_id) object["qor_id"] = *ingredient.qor_id;
    object["custom"] = ingredient.custom;
    if (!ingredient.grades.empty()) {
        json::Value grades = json::Value::array();
        for (const auto& grade : ingredient.grades) grades.push_back(to_json(grade));
        object["grades"] = std::move(grades);
        if (ingredient.grades_complete) object["grades_complete"] = *ingredient.grades_complete;
    }
    return object;
}

json::Value to_json(const Provenance& block) {
    json::Value object = json::Value::object();
    object["burn_law"] = block.burn_law;
    object["thermochemistry"] = block.thermochemistry;
    object["gas"] = block.gas;
    if (block.composition) object["composition"] = *block.composition;
    object["floor"] = block.floor;
    if (block.ingredient_data) object["ingredient_data"] = *block.ingredient_data;
    return object;
}

json::Value to_json(const Gas& gas) {
    json::Value object = json::Value::object();
    if (gas.chamber) object["chamber"] = to_json(*gas.chamber);
    if (gas.throat) object["throat"] = to_json(*gas.throat);
    if (gas.exit) object["exit"] = to_json(*gas.exit);
    return object;
}

json::Value to_json(const Tab& tab) {
    json::Value object = json::Value::object();
    object["a"] = json::number(tab.a);
    object["n"] = json::number(tab.n);
    object["min_pressure"] = json::number(tab.min_pressure);
    object["max_pressure"] = json::number(tab.max_pressure);
    return object;
}

}  // namespace

std::string_view name(SizeBasis basis) {
    return SIZE_BASIS_NAMES.at(static_cast<std::size_t>(basis));
}

std::string_view name(BondingStatus status) {
    return BONDING_STATUS_NAMES.at(static_cast<std::size_t>(status));
}

// ---- Checks ------------------------------------------------------------------------------------------

Result<void> Composition::validate() const {
    if (basis != "mass_percent") return fail("The composition must be given as mass percentages.");
    for (const auto& ingredient : ingredients) {
        const auto& name = ingredient.name;
        if (blank(name)) return fail("An ingredient in the composition has no name.");
        if (!std::isfinite(ingredient.percent) || ingredient.percent < 0.0) {
            return fail(fmt::format("{} has no usable percentage.", name));
        }
        if (std::find(ROLES.begin(), ROLES.end(), ingredient.role) == ROLES.end()) {
            return fail(
                fmt::format("{} has an unknown role {}.", name, tavix_core::text::debug_quote(ingredient.role)));
        }
        for (const auto& grade : ingredient.grades) {
            if (!std::isfinite(grade.percent) || grade.percent < 0.0) {
                return fail(fmt::format("A grade of {} has no usable percentage.", name));
            }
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

Result<void> Propellant::validate() const {
    if (blank(name))
        return fail("Give the recipe a name on the Formulation page first; Brakel shows the propellant by name.");
    const auto active =
        std::count_if(burn_rate_laws.begin(), burn_rate_laws.end(), [](const BurnLaw& law) { return law.active; });
    if (active > 1) return fail("Only one burn rate law can be in use at a time.");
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
    if (!positive(a) || !std::isfinite(n))
        return fail("Brakel needs a burn rate. Fit one on the Burn Rate page first.");
    if (!usable_exponent(n)) return fail("The burn rate exponent must be between -1 and 1.");
    if (!std::isfinite(gamma) || gamma <= 1.0) return fail("The ratio of specific heats must be above 1.");
    if (!std::isfinite(chamber_t_k) || chamber_t_k <= 1.0 || !positive(molar_mass)) {
        return fail(
            "The recipe has no usable chamber temperature or molar mass. Solve it on the Formulation page first.");
    }
    if (!std::isfinite(min_pressure_psi) || !std::isfinite(max_pressure_psi) || min_pressure_psi < 0.0 ||
        min_pressure_psi >= max_pressure_psi) {
        return fail("The burn rate needs a pressure range, lowest below highest.");
    }
    if (!positive(cstar_efficiency) || cstar_efficiency > 1.0)
        return fail("c* efficiency must be between 1 and 100 percent.");
    for (const auto& test : tests) {
        if (!positive(test.pressure_psi) || !positive(test.rate_in_s)) {
            return fail("One of the test firings has no usable pressure or burn rate. Check the Burn Rate page.");
        }
    }
    if (id && !usable_name(*id)) return fail("The propellant identity is not usable. Save the recipe again.");
    if (revision && *revision == 0) return fail("The propellant revision must start at 1.");
    if (composition) return composition->validate();
    return ok();
}

// ---- The document ------------------------------------------------------------------------------------

Result<std::string> Propellant::document(const Propellant& record, std::string_view generator) {
    if (auto checked = record.validate(); !checked) return std::move(checked).error();
    File file;
    file.format = std::string(FORMAT);
    file.version = VERSION;
    file.generator = std::string(generator);
    if (!record.properties.empty() || !record.erosive_sets.empty()) file.eb_schema = std::string(EB_SCHEMA);
    file.propellant = file_propellant(record, generator);
    try {
        return json::dump_pretty(to_json(file));
    } catch (const std::exception& error) {
        return fail(fmt::format("Could not write the Brakel file: {}", error.what()));
    }
}

json::Value to_json(const File& file) {
    json::Value object = json::Value::object();
    object["format"] = file.format;
    object["version"] = file.version;
    object["generator"] = file.generator;
    if (file.eb_schema) object["eb_schema"] = *file.eb_schema;
    object["propellant"] = to_json(file.propellant);
    return object;
}

json::Value to_json(const FilePropellant& propellant) {
    json::Value object = json::Value::object();
    if (propellant.id) object["id"] = *propellant.id;
    if (propellant.revision) object["revision"] = *propellant.revision;
    object["name"] = propellant.name;
    object["density"] = json::number(propellant.density);
    json::Value tabs = json::Value::array();
    for (const auto& tab : propellant.tabs) tabs.push_back(to_json(tab));
    object["tabs"] = std::move(tabs);
    object["gamma"] = json::number(propellant.gamma);
    object["molar_mass"] = json::number(propellant.molar_mass);
    object["chamber_t"] = json::number(propellant.chamber_t);
    object["cstar"] = propellant.cstar ? json::number(*propellant.cstar) : json::Value(nullptr);
    object["cstar_efficiency"] = json::number(propellant.cstar_efficiency);
    if (propellant.gas) object["gas"] = to_json(*propellant.gas);
    if (propellant.composition) object["composition"] = to_json(*propellant.composition);
    object["provenance"] = to_json(propellant.provenance);
    if (!propellant.properties.empty()) object["properties"] = prov::to_json(propellant.properties);
    if (!propellant.burn_rate_laws.empty()) {
        json::Value laws = json::Value::array();
        for (const auto& law : propellant.burn_rate_laws) laws.push_back(to_json(law));
        object["burn_rate_laws"] = std::move(laws);
    }
    if (!propellant.erosive_sets.empty()) {
        json::Value sets = json::Value::array();
        for (const auto& set : propellant.erosive_sets) sets.push_back(to_json(set));
        object["erosive_sets"] = std::move(sets);
    }
    if (propellant.notice) object["notice"] = *propellant.notice;
    json::Value tests = json::Value::array();
    for (const auto& point : propellant.tests) tests.push_back(to_json(point));
    object["tests"] = std::move(tests);
    object["notes"] = propellant.notes;
    object["source"] = propellant.source;
    return object;
}

json::Value to_json(const Composition& composition) {
    json::Value object = json::Value::object();
    object["basis"] = composition.basis;
    json::Value ingredients = json::Value::array();
    for (const auto& ingredient : composition.ingredients) ingredients.push_back(to_json(ingredient));
    object["ingredients"] = std::move(ingredients);
    if (composition.binder) {
        json::Value binder = json::Value::object();
        binder["ingredient"] = composition.binder->ingredient;
        binder["confirmed"] = composition.binder->confirmed;
        object["binder"] = std::move(binder);
    }
    json::Value bonding = json::Value::object();
    bonding["status"] = name(composition.bonding_agent.status);
    if (composition.bonding_agent.ingredient) bonding["ingredient"] = *composition.bonding_agent.ingredient;
    object["bonding_agent"] = std::move(bonding);
    return object;
}

json::Value to_json(const BurnLaw& law) {
    json::Value object = json::Value::object();
    if (!law.label.empty()) object["label"] = law.label;
    object["a_mm_s"] = json::number(law.a_mm_s);
    object["n"] = json::number(law.n);
    object["p_ref_Pa"] = json::number(law.p_ref_Pa);
    if (law.valid_Pa) {
        object["valid_Pa"] = json::Value::array({json::number((*law.valid_Pa)[0]), json::number((*law.valid_Pa)[1])});
    }
    if (law.T_conditioning_K) object["T_conditioning_K"] = json::number(*law.T_conditioning_K);
    if (law.r2) object["r2"] = json::number(*law.r2);
    object["tests"] = texts(law.tests);
    prov::put_provenance(object, law.provenance);
    prov::put_source(object, law.source);
    object["active"] = law.active;
    return object;
}

json::Value to_json(const ErosiveSet& set) {
    json::Value object = json::Value::object();
    object["method"] = set.method;
    if (set.method_version) object["method_version"] = *set.method_version;
    json::Value params = json::Value::object();
    for (const auto& [name, value] : set.params) params[name] = json::sorted_keys(value);
    object["params"] = std::move(params);
    prov::put_provenance(object, set.provenance);
    prov::put_source(object, set.source);
    object["fitted_from_tests"] = texts(set.fitted_from_tests);
    if (!set.updated.empty()) object["updated"] = set.updated;
    if (set.calibration) object["calibration"] = json::sorted_keys(*set.calibration);
    if (!set.validation.empty()) {
        json::Value validation = json::Value::array();
        for (const auto& entry : set.validation) validation.push_back(json::sorted_keys(entry));
        object["validation"] = std::move(validation);
    }
    return object;
}

json::Value to_json(const TestPoint& point) {
    json::Value object = json::Value::object();
    object["pressure"] = json::number(point.pressure);
    object["rate"] = json::number(point.rate);
    if (point.mass_flux) object["mass_flux"] = json::number(*point.mass_flux);
    return object;
}

json::Value to_json(const GasStation& station) {
    json::Value object = json::Value::object();
    object["viscosity"] = json::number(station.viscosity);
    object["conductivity"] = json::number(station.conductivity);
    object["prandtl"] = json::number(station.prandtl);
    object["cp"] = json::number(station.cp);
    object["gas_molar_mass"] = json::number(station.gas_molar_mass);
    object["condensed_mass_fraction"] = json::number(station.condensed_mass_fraction);
    return object;
}

// ---- Readers -----------------------------------------------------------------------------------------

Read<SizeBasis> read_size_basis(const Node& node) {
    auto position = json::read_unit_variant(node, SIZE_BASIS_NAMES);
    if (auto* error = std::get_if<ArgumentError>(&position)) return std::move(*error);
    return static_cast<SizeBasis>(std::get<std::size_t>(position));
}

Read<BondingStatus> read_bonding_status(const Node& node) {
    auto position = json::read_unit_variant(node, BONDING_STATUS_NAMES);
    if (auto* error = std::get_if<ArgumentError>(&position)) return std::move(*error);
    return static_cast<BondingStatus>(std::get<std::size_t>(position));
}

Read<GradeFraction> read_grade_fraction(const Node& node) {
    GradeFraction grade;
    LenientFields fields(node, "GradeFraction", 4);
    fields.required("label", json::read_text, grade.label);
    fields.required("percent", json::read_f64, grade.percent);
    fields.optional("microns", read_optional_f64, grade.microns);
    fields.required("size_basis", read_size_basis, grade.size_basis);
    if (auto refusal = fields.finish()) return refused<GradeFraction>(std::move(*refusal));
    return grade;
}

Read<CompIngredient> read_comp_ingredient(const Node& node) {
    CompIngredient ingredient;
    LenientFields fields(node, "CompIngredient", 7);
    fields.required("name", json::read_text, ingredient.name);
    fields.required("percent", json::read_f64, ingredient.percent);
    fields.required("role", json::read_text, ingredient.role);
    fields.optional("qor_id", nullable<std::uint32_t>(json::read_u32), ingredient.qor_id);
    fields.required("custom", json::read_boolean, ingredient.custom);
    fields.optional("grades", json::read_sequence<GradeFraction, read_grade_fraction>, ingredient.grades);
    fields.optional("grades_complete", nullable<bool>(json::read_boolean), ingredient.grades_complete);
    if (auto refusal = fields.finish()) return refused<CompIngredient>(std::move(*refusal));
    return ingredient;
}

Read<Binder> read_binder(const Node& node) {
    Binder binder;
    LenientFields fields(node, "Binder", 2);
    fields.required("ingredient", json::read_text, binder.ingredient);
    fields.required("confirmed", json::read_boolean, binder.confirmed);
    if (auto refusal = fields.finish()) return refused<Binder>(std::move(*refusal));
    return binder;
}

Read<BondingAgent> read_bonding_agent(const Node& node) {
    BondingAgent agent;
    LenientFields fields(node, "BondingAgent", 2);
    fields.required("status", read_bonding_status, agent.status);
    fields.optional("ingredient", read_optional_text, agent.ingredient);
    if (auto refusal = fields.finish()) return refused<BondingAgent>(std::move(*refusal));
    return agent;
}

Read<Composition> read_composition(const Node& node) {
    Composition composition;
    LenientFields fields(node, "Composition", 4);
    fields.required("basis", json::read_text, composition.basis);
    fields.required("ingredients", json::read_sequence<CompIngredient, read_comp_ingredient>, composition.ingredients);
    fields.optional("binder", nullable<Binder>(read_binder), composition.binder);
    fields.required("bonding_agent", read_bonding_agent, composition.bonding_agent);
    if (auto refusal = fields.finish()) return refused<Composition>(std::move(*refusal));
    return composition;
}

Read<BurnLaw> read_burn_law(const Node& node) {
    BurnLaw law;
    LenientFields fields(node, "BurnLaw", 11);
    fields.optional("label", json::read_text, law.label);
    fields.required("a_mm_s", json::read_f64, law.a_mm_s);
    fields.required("n", json::read_f64, law.n);
    fields.required("p_ref_Pa", json::read_f64, law.p_ref_Pa);
    fields.optional("valid_Pa", nullable<std::array<double, 2>>(read_pressure_range), law.valid_Pa);
    fields.optional("T_conditioning_K", read_optional_f64, law.T_conditioning_K);
    fields.optional("r2", read_optional_f64, law.r2);
    fields.optional("tests", json::read_texts, law.tests);
    fields.required("provenance", prov::read_provenance, law.provenance);
    fields.optional("source", prov::read_source, law.source);
    fields.required("active", json::read_boolean, law.active);
    if (auto refusal = fields.finish()) return refused<BurnLaw>(std::move(*refusal));
    return law;
}

Read<ErosiveSet> read_erosive_set(const Node& node) {
    ErosiveSet set;
    LenientFields fields(node, "ErosiveSet", 9);
    fields.required("method", json::read_text, set.method);
    fields.optional("method_version", read_optional_text, set.method_version);
    fields.required("params", read_params, set.params);
    fields.required("provenance", prov::read_provenance, set.provenance);
    fields.optional("source", prov::read_source, set.source);
    fields.optional("fitted_from_tests", json::read_texts, set.fitted_from_tests);
    fields.optional("updated", json::read_text, set.updated);
    fields.optional("calibration", read_optional_value, set.calibration);
    fields.optional("validation", read_values, set.validation);
    if (auto refusal = fields.finish()) return refused<ErosiveSet>(std::move(*refusal));
    return set;
}

Read<GasStation> read_gas_station(const Node& node) {
    GasStation station;
    LenientFields fields(node, "GasStation", 6);
    fields.required("viscosity", json::read_f64, station.viscosity);
    fields.required("conductivity", json::read_f64, station.conductivity);
    fields.required("prandtl", json::read_f64, station.prandtl);
    fields.required("cp", json::read_f64, station.cp);
    fields.required("gas_molar_mass", json::read_f64, station.gas_molar_mass);
    fields.required("condensed_mass_fraction", json::read_f64, station.condensed_mass_fraction);
    if (auto refusal = fields.finish()) return refused<GasStation>(std::move(*refusal));
    return station;
}

Read<Gas> read_gas(const Node& node) {
    Gas gas;
    LenientFields fields(node, "Gas", 3);
    fields.optional("chamber", nullable<GasStation>(read_gas_station), gas.chamber);
    fields.optional("throat", nullable<GasStation>(read_gas_station), gas.throat);
    fields.optional("exit", nullable<GasStation>(read_gas_station), gas.exit);
    if (auto refusal = fields.finish()) return refused<Gas>(std::move(*refusal));
    return gas;
}

Read<Test> read_test(const Node& node) {
    Test test;
    LenientFields fields(node, "Test", 3);
    fields.required("pressure_psi", json::read_f64, test.pressure_psi);
    fields.required("rate_in_s", json::read_f64, test.rate_in_s);
    fields.optional("mass_flux_lb_in2_s", read_optional_f64, test.mass_flux_lb_in2_s);
    if (auto refusal = fields.finish()) return refused<Test>(std::move(*refusal));
    return test;
}

Read<Propellant> read_propellant(const Node& node) {
    Propellant record;
    LenientFields fields(node, "Propellant", 22);
    fields.optional("id", read_optional_text, record.id);
    fields.optional("revision", nullable<std::uint32_t>(json::read_u32), record.revision);
    fields.optional("gas", nullable<Gas>(read_gas), record.gas);
    fields.optional("composition", nullable<Composition>(read_composition), record.composition);
    fields.optional("burn_law_estimated", json::read_boolean, record.burn_law_estimated);
    fields.optional("gas_estimated", json::read_boolean, record.gas_estimated);
    fields.optional("burn_rate_laws", json::read_sequence<BurnLaw, read_burn_law>, record.burn_rate_laws);
    fields.optional("erosive_sets", json::read_sequence<ErosiveSet, read_erosive_set>, record.erosive_sets);
    fields.optional("properties", prov::read_properties, record.properties);
    fields.required("name", json::read_text, record.name);
    fields.required("density_g_cc", json::read_f64, record.density_g_cc);
    fields.required("a", json::read_f64, record.a);
    fields.required("n", json::read_f64, record.n);
    fields.required("gamma", json::read_f64, record.gamma);
    fields.required("chamber_t_k", json::read_f64, record.chamber_t_k);
    fields.required("molar_mass", json::read_f64, record.molar_mass);
    fields.required("min_pressure_psi", json::read_f64, record.min_pressure_psi);
    fields.required("max_pressure_psi", json::read_f64, record.max_pressure_psi);
    fields.optional("cstar_ft_s", read_optional_f64, record.cstar_ft_s);
    fields.required("cstar_efficiency", json::read_f64, record.cstar_efficiency);
    fields.optional("tests", json::read_sequence<Test, read_test>, record.tests);
    fields.optional("notes", json::read_text, record.notes);
    if (auto refusal = fields.finish()) return refused<Propellant>(std::move(*refusal));
    return record;
}

}  // namespace ombrel_lib::brakel
