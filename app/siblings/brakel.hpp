#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/result.hpp"
#include "tavix_eb/provenance.hpp"

// The propellant as it is published for Brakel, the motor-design program beside this one: the record the
// page assembles (working units: psi, in/s, ft/s, g/cm³), its checks, and the document (.vmprop, SI units)
// built from a record that passed them. Plain values; nothing here touches a file or keeps state.
namespace ombrel_lib::brakel {

namespace json = tavix_core::json;
namespace prov = tavix_eb::provenance;
using tavix_core::Result;

// ---- What the propellant is made of ----------------------------------------------------------------

// How well a particle size is known. Never "measured": the program cannot tell a measured distribution
// from a figure somebody typed.
enum class SizeBasis { User, Nominal, Inferred, Unrecorded };

enum class BondingStatus { Present, None, Unrecorded };

// One lot an ingredient was weighed as.
struct GradeFraction {
    std::string label;
    double percent = 0.0;  // of its ingredient; the grades of a complete split total 100
    std::optional<double> microns;
    SizeBasis size_basis = SizeBasis::Unrecorded;

    bool operator==(const GradeFraction&) const = default;
};

// One base ingredient with its share of the recipe by mass.
struct CompIngredient {
    std::string name;
    double percent = 0.0;
    std::string role;  // an ingredient category in lower case: "oxidizer", "binder", ...
    std::optional<std::uint32_t> qor_id;
    bool custom = false;
    std::vector<GradeFraction> grades;
    // Accepted and held, never trusted: the document works it out afresh.
    std::optional<bool> grades_complete;

    bool operator==(const CompIngredient&) const = default;
};

struct Binder {
    std::string ingredient;
    bool confirmed = false;  // the user named it, rather than the categories suggesting it

    bool operator==(const Binder&) const = default;
};

struct BondingAgent {
    BondingStatus status = BondingStatus::Unrecorded;
    std::optional<std::string> ingredient;

    bool operator==(const BondingAgent&) const = default;
};

struct Composition {
    std::string basis;  // only "mass_percent" passes
    std::vector<CompIngredient> ingredients;
    std::optional<Binder> binder;
    BondingAgent bonding_agent;

    bool operator==(const Composition&) const = default;

    // The first fault, its sentence for the user; success when the composition passes.
    tavix_core::Result<void> validate() const;
};

std::string_view name(SizeBasis basis);
std::string_view name(BondingStatus status);

// ---- Burn-rate laws and erosive sets ---------------------------------------------------------------

// r = a_mm_s × (P / p_ref_Pa)^n, r in mm/s and P in Pa.
struct BurnLaw {
    std::string label;
    double a_mm_s = 0.0;
    double n = 0.0;
    double p_ref_Pa = 0.0;
    std::optional<std::array<double, 2>> valid_Pa;  // low, high
    std::optional<double> T_conditioning_K;
    std::optional<double> r2;
    std::vector<std::string> tests;  // firing ids
    prov::Provenance provenance = prov::Provenance::Fitted;
    prov::Source source;
    bool active = false;

    bool operator==(const BurnLaw&) const = default;
};

// The constants of one erosive-burning method, held as received: the method registry gives them meaning.
struct ErosiveSet {
    std::string method;
    std::optional<std::string> method_version;
    std::map<std::string, json::Value> params;  // by name, in byte order
    prov::Provenance provenance = prov::Provenance::Fitted;
    prov::Source source;
    std::vector<std::string> fitted_from_tests;
    std::string updated;  // ISO 8601, or empty
    std::optional<json::Value> calibration;
    std::vector<json::Value> validation;

    bool operator==(const ErosiveSet&) const = default;
};

// ---- The propellant record -------------------------------------------------------------------------

// Gas transport properties at one station, SI.
struct GasStation {
    double viscosity = 0.0;     // Pa·s
    double conductivity = 0.0;  // W/(m·K)
    double prandtl = 0.0;
    double cp = 0.0;              // J/(kg·K), frozen, gas phase
    double gas_molar_mass = 0.0;  // g/mol of the gas alone
    double condensed_mass_fraction = 0.0;

    bool operator==(const GasStation&) const = default;
};

struct Gas {
    std::optional<GasStation> chamber;
    std::optional<GasStation> throat;
    std::optional<GasStation> exit;

    bool operator==(const Gas&) const = default;
};

// One firing behind the burn-rate fit.
struct Test {
    double pressure_psi = 0.0;
    double rate_in_s = 0.0;
    std::optional<double> mass_flux_lb_in2_s;  // the firing's peak port mass flux

    bool operator==(const Test&) const = default;
};

// The record the page sends to publish a propellant, in the page's working units. Only the gas stations,
// the properties, the laws and the erosive sets carry SI values.
struct Propellant {
    std::optional<std::string> id;  // "vmp_" and 24 hex digits as the page mints it
    std::optional<std::uint32_t> revision;
    std::optional<Gas> gas;
    std::optional<Composition> composition;
    bool burn_law_estimated = false;
    bool gas_estimated = false;
    std::vector<BurnLaw> burn_rate_laws;
    std::vector<ErosiveSet> erosive_sets;
    prov::Properties properties;
    std::string name;
    double density_g_cc = 0.0;
    double a = 0.0;  // in/s at psi: r = a·Pⁿ
    double n = 0.0;
    double gamma = 0.0;
    double chamber_t_k = 0.0;
    double molar_mass = 0.0;  // g/mol of the chamber products, condensed phase included
    double min_pressure_psi = 0.0;
    double max_pressure_psi = 0.0;
    std::optional<double> cstar_ft_s;
    double cstar_efficiency = 0.0;  // fraction of ideal
    std::vector<Test> tests;
    std::string notes;

    bool operator==(const Propellant&) const = default;

    // The first fault, its sentence for the user; success when the record may be published.
    tavix_core::Result<void> validate() const;
    // The document's text (pretty JSON, UTF-8, no final line break) for a record that passes `validate`,
    // or the first fault. `generator` names the program that wrote it ("Ombrel 0.67.2").
    static tavix_core::Result<std::string> document(const Propellant& record, std::string_view generator);
};

// ---- Readers ---------------------------------------------------------------------------------------

// Objects only. Members the records do not know are skipped; the rest are read in the byte order of their
// keys, a key given twice counting once with its later value; then the required keys in declared order.
Result<SizeBasis> read_size_basis(const json::Node& node);
Result<BondingStatus> read_bonding_status(const json::Node& node);
Result<Propellant> read_propellant(const json::Node& node);
// A part of the record: read_part<Composition>, read_part<BurnLaw>, ... (GradeFraction, CompIngredient,
// Binder, BondingAgent, Composition, BurnLaw, ErosiveSet, GasStation, Gas, Test).
template <typename T>
Result<T> read_part(const json::Node& node);

// ---- The document ----------------------------------------------------------------------------------

// The one entry of the document's burn-rate table: r in m/s = a × (P in Pa)^n.
struct Tab {
    double a = 0.0;
    double n = 0.0;
    double min_pressure = 0.0;  // Pa
    double max_pressure = 0.0;  // Pa
};

// A firing in SI: Pa, m/s, kg/(m²·s).
struct TestPoint {
    double pressure = 0.0;
    double rate = 0.0;
    std::optional<double> mass_flux;
};

// How each part of the document was obtained, and the weakest provenance of what it publishes.
struct Provenance {
    std::string burn_law;  // "measured" or "estimated_from_kn"
    std::string thermochemistry;
    std::string gas;  // "calculated" or "calculated_with_estimates"
    std::optional<std::string> composition;
    std::string floor;
    std::optional<std::string> ingredient_data;  // "library" or "library_and_custom"
};

struct FilePropellant {
    std::optional<std::string> id;
    std::optional<std::uint32_t> revision;
    std::string name;
    double density = 0.0;  // kg/m³
    std::vector<Tab> tabs;
    double gamma = 0.0;
    double molar_mass = 0.0;
    double chamber_t = 0.0;
    std::optional<double> cstar;  // m/s; written as null when none
    double cstar_efficiency = 0.0;
    std::optional<Gas> gas;  // usable stations only
    std::optional<Composition> composition;
    Provenance provenance;
    prov::Properties properties;
    std::vector<BurnLaw> burn_rate_laws;
    std::vector<ErosiveSet> erosive_sets;
    std::optional<std::string> notice;
    std::vector<TestPoint> tests;
    std::string notes;
    std::string source;  // the generator again
};

// The envelope. `document` writes it with its keys in their published order, and the keys of the objects
// inside an erosive set's `params`, `calibration` and `validation` in byte order.
struct File {
    std::string format;
    std::uint32_t version = 0;
    std::string generator;
    std::optional<std::string> eb_schema;
    FilePropellant propellant;
};

}  // namespace ombrel_lib::brakel
