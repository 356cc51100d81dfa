#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/provenance.hpp"
#include "tavix_eb/registry.hpp"

// The readiness rules: what an erosive-burning model needs, read from the method object as the registry
// delivered it, and how far the open propellant meets it. No model is written into the program.
namespace tavix_eb::readiness {

namespace json = tavix_core::json;
using fields::Role;
using provenance::Provenance;
using registry::RequiredWhen;

// How a method constant is obtained. Its names are the texts a method object uses.
class Policy {
public:
    enum Value : std::uint8_t {
        Universal,          // fixed by the publication; nothing to supply
        None,               // the method needs no calibrated constant here
        LiteratureDefault,  // a published default stands until it is calibrated for the propellant
        FitOnly,            // no universal value: fitted to the user's own erosive tests
        Provisional,        // the method is not verified yet
        ComputedOrFitted,   // computed from the propellant's properties, or supplied from a fit
    };

    constexpr Policy(Value value = Universal) : value_(value) {}  // NOLINT: a policy is its value
    constexpr operator Value() const { return value_; }           // NOLINT: so a switch takes it

    // The exact name, case-sensitive; any other text is none.
    static std::optional<Policy> parse(std::string_view name);
    std::string_view name() const;

private:
    Value value_;
};

// One input a method needs.
struct Requirement {
    std::string key;  // a key of the field registry
    Role role = Role::Propellant;
    std::optional<RequiredWhen> required_when;    // needed only while this holds
    std::vector<std::string> acceptable_for_met;  // provenance names; empty leaves it to the field
    std::optional<json::Value> default_;          // the member "default" as given, null included
    std::optional<double> default_value;
    bool optional = false;

    bool operator==(const Requirement&) const = default;
};

// One constant or setting of a method.
struct Constant {
    std::string name;  // the key the readiness document and an erosive set hold its value under
    Policy policy = Policy::None;
    std::optional<double> default_value;
    std::vector<std::string> computed_from;  // input keys
    std::string note;
    std::vector<std::string> allowed;  // the settings of a setting; empty for a value
    std::optional<std::string> default_choice;
    std::optional<RequiredWhen> required_when;
    bool calibratable = false;  // a value calibrated for the propellant improves on the default
    std::optional<Provenance> default_provenance;

    bool operator==(const Constant&) const = default;
};

struct MethodSpec {
    std::string code;
    std::string name;
    std::vector<Requirement> requirements;               // ascending by key, one per key
    std::vector<Constant> constants;                     // ascending by name
    std::string characterized_requires;                  // "validation" or "calibration" in practice
    std::vector<std::string> classes;                    // the propellant classes the method was developed on
    std::map<std::string, std::string> default_choices;  // a setting's name to its default
    bool provisional = false;

    bool operator==(const MethodSpec&) const = default;
};

// Reads the method object as the registry delivered it, members the typed records do not name included.
// Never fails: a member of the wrong type or an element without a usable name is passed over or takes
// its default. The field registry, when given, supplies roles and inputs the method leaves out and turns
// a coefficient, exponent and reference pressure into the one input "burn_rate_law".
MethodSpec spec_from_method(const json::Value& method, const fields::FieldRegistry* fields);
// The method's constants, ascending by name.
std::vector<Constant> read_constants(const json::Value& method, const fields::FieldRegistry* fields);

}  // namespace tavix_eb::readiness
