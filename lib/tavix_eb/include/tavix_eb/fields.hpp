#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"

// The erosive field registry: one entry per input an erosive-burning model can ask for, with its label,
// unit, owner screen, role in the readiness rules, limits, the provenances that count as met, estimators
// and help page. Brakel publishes it; this program reads it and never edits it.
namespace tavix_eb::fields {

namespace json = tavix_core::json;
using tavix_core::Result;

// The part a field plays in the readiness rules; it decides a row's default state.
enum class Role { Base, Propellant, Derived, RunCondition, ComputedAtPrediction };

// Where a value is entered.
struct Owner {
    std::string app;     // "Ombrel"
    std::string screen;  // "Formulation › Erosive Burning"
    std::string field;   // "Base › Propellant density"

    bool operator==(const Owner&) const = default;
};

// Hard bounds: a value outside them is impossible.
struct Physical {
    std::optional<double> min;  // the value is at least this
    std::optional<double> max;  // at most this
    std::optional<double> min_exclusive;
    std::optional<double> max_exclusive;
    std::optional<std::string> min_exclusive_ref;  // the key of a field whose value this one must exceed
    std::optional<std::string> max_exclusive_ref;  // the key of a field whose value this one must stay below

    bool operator==(const Physical&) const = default;
};

struct Limits {
    Physical physical;
    // Kept as given, so a number keeps its written form: [low, high] (FieldDef::plausible).
    std::optional<json::Value> plausible;
    // Kept as given: a list of class bands {class, low, high, class_default?}, or a map keyed by class.
    json::Value typical_by_class;
    bool guidance = false;  // the ranges are starting guidance nobody has checked against a source
    std::optional<double> caution_above;
    std::optional<std::string> warn_when;

    bool operator==(const Limits&) const = default;
};

struct FieldDef {
    std::string key;  // "rho_p"
    std::string label;
    std::string symbol;
    std::string unit_si;  // "-" for a dimensionless quantity
    std::vector<std::string> display_units;
    Owner owner;
    Role role = Role::Base;
    std::vector<std::string> derived_from;
    std::vector<std::string> components;  // a value that is not a single number names its parts
    bool optional = false;
    std::optional<json::Value> default_value;  // the member "default"
    Limits limits;
    std::vector<std::string> acceptable_for_met;  // provenance names; kept as text
    std::vector<std::string> estimators;
    std::string help_id;
    std::vector<std::string> figures;
    std::string sensitivity;  // one sentence without its closing full stop

    // The plausible range, when `limits.plausible` is an array of exactly two numbers; as given, unchecked.
    std::optional<std::pair<double, double>> plausible() const;

    bool operator==(const FieldDef&) const = default;
};

struct FieldRegistry {
    std::string format;
    std::uint32_t version = 0;
    std::string generator;
    std::string status;
    std::string notice;
    std::map<std::string, std::string> classes;  // byte order of the keys
    std::vector<FieldDef> fields;                // look-ups take the first entry of a key

    bool operator==(const FieldRegistry&) const = default;
};

std::string_view name(Role role);

// Each record from an object by member name or from an array in declaration order.
Result<Role> read_role(const json::Node& node);
Result<FieldDef> read_field_def(const json::Node& node);
Result<FieldRegistry> read_registry(const json::Node& node);
// From JSON text: faults end with their line and column.
Result<FieldRegistry> read_registry_text(std::string_view text);

// All seventeen members in declaration order, none left out; written compact it reads back equal.
json::Value to_json(const FieldDef& field);
// The registry's own members around its fields, "classes" in key order.
json::Value to_json(const FieldRegistry& registry);

// The registry built into the program, as pretty JSON text: it answers whenever the shared file cannot
// be read, and callers that need a registry in every case parse it themselves.
std::string_view builtin_registry_text();
// The built-in registry read; a copy that does not read is a `tavix_core::ProgramFault`.
FieldRegistry builtin_registry();

// What reading the shared registry file gave.
struct FieldRegistryState {
    bool found = true;
    bool draft = false;                     // `registry` is the built-in copy
    std::string path;                       // the file's path, or with the built-in copy a sentence saying so
    std::optional<FieldRegistry> registry;  // none when the file reads but does not parse
    std::optional<std::string> error;       // only when the file reads but does not parse
};

// The name of the registry file in the shared folder.
inline constexpr std::string_view REGISTRY_FILE = "eb-fields.json";

// Reads `folder`/eb-fields.json anew on every call. A file that cannot be read as UTF-8 text (missing,
// not permitted, a folder, bytes that are not UTF-8) gives the built-in copy; text that does not parse
// gives no registry and "The field registry could not be read: {the reader's text}". Writes nothing.
FieldRegistryState read_fields(const std::filesystem::path& folder);

// "found", "draft", "path", then "registry" and "error" only when present, never null.
json::Value to_json(const FieldRegistryState& state);

}  // namespace tavix_eb::fields
