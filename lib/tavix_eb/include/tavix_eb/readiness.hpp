#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/provenance.hpp"
#include "tavix_eb/registry.hpp"

// The readiness rules: what an erosive-burning model needs, read from the method object as the registry
// delivered it, and how far the open propellant meets it. No model is written into the program.
namespace tavix_eb::readiness {

namespace json = tavix_core::json;
using fields::FieldDef;
using fields::Role;
using provenance::Provenance;
using registry::RequiredWhen;
using tavix_core::Result;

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

// What the readiness rules are told about the propellant. The page composes it for every request; it holds
// no labels, limits or judgements, which come from the two registries.

// One known input.
struct Known {
    std::optional<double> value;  // none for an input without a single number, such as a burn-rate law
    Provenance provenance = Provenance::Measured;
    std::vector<std::string> reasons;  // codes the page already knows ("fit_below_acceptance", "plausible_override")
    std::string detail;                // one line about where the value came from

    bool operator==(const Known&) const = default;
};

// The value or setting of one method constant, from the erosive set in use.
struct ConstantValue {
    std::optional<double> value;
    std::optional<std::string> choice;
    std::optional<Provenance> provenance;
    bool fitted = false;  // held, never judged: the rules go by the provenance

    bool operator==(const ConstantValue&) const = default;
};

struct Document {
    std::map<std::string, Known> values;             // by field key; the law in force stands under "burn_rate_law"
    std::optional<std::string> class_;               // the member "class": "ap_composite", "kn_sugar", or none
    std::map<std::string, ConstantValue> constants;  // by constant name
    bool calibrated = false;
    bool calibration_exhausted = false;                          // the calibration's search ran out before it settled
    bool validated = false;                                      // validation firings, every one passed
    std::optional<std::map<std::string, Known>> run_conditions;  // none when no prediction supplies them

    bool operator==(const Document&) const = default;
};

// Each from an object by member name (others ignored) or an array in declaration order.
Result<Known> read_known(const json::Node& node);
Result<ConstantValue> read_constant_value(const json::Node& node);
Result<Document> read_document(const json::Node& node);

// One line of a readiness checklist.
struct Row {
    std::string key;                        // the input's key, or the constant's name
    std::string role;                       // the requirement's role name, or "constant"
    std::string state;                      // "met", "caveat", "missing", "info" or "blocked"
    std::optional<std::string> provenance;  // what the row rests on
    std::set<std::string> reasons;          // reason codes in byte order
    std::vector<std::string> blocked_by;    // the inputs it waits on, in byte order
    std::string label;
    std::string symbol;
    std::string unit;
    std::optional<double> value;
    std::string kind;  // "input" or "constant"
    std::string help_id;
    std::string owner;  // "app › screen › field", the parts that are not empty
    std::string detail;
    std::optional<std::string> estimator;
    std::vector<std::string> allowed;   // left empty by every row the rules make
    std::optional<std::string> choice;  // a constant's setting

    bool operator==(const Row&) const = default;
};

// How ready one method is for the open propellant.
struct Readiness {
    std::string method;  // the code
    std::string name;
    std::string status;  // "not_ready", "can_predict_with_estimates", "can_predict", "characterized"
    std::string status_label;
    std::string mark;  // one character
    std::uint64_t missing_count = 0;
    std::vector<Row> rows;  // by key in byte order; an input row before a constant row of the same name
    bool provisional = false;
    std::string characterized_requires;
    std::string class_note;  // empty when there is nothing to say
    std::string source = "live";
    std::string run_conditions;  // "present" or "absent"

    bool operator==(const Readiness&) const = default;
};

// A fresh "missing" input row of `key` with the field's label, symbol, unit, help page, owner and estimator
// (the key as its label when there is no field).
Row base_row(std::string_view key, Role role, const FieldDef* field);

// Whether a requirement's or a constant's condition holds for the constants the document gives, the
// method's own constant defaults and its default settings. No condition, or one on a setting nobody chose
// and without a default, holds.
bool condition_holds(const std::optional<RequiredWhen>& condition,
                     const std::map<std::string, ConstantValue>& constants, const MethodSpec& spec);

// The checklist row of one constant, or none for a setting and for a "none" constant without a default.
// `rows` are the rows made so far: a computed constant looks at them.
std::optional<Row> constant_row(const Constant& constant, const MethodSpec& spec, std::span<const FieldDef> fields,
                                const Document& document, std::span<const Row> rows);

// The whole checklist with its status. Pure: reads no file, clock or setting, and never fails.
Readiness evaluate(const MethodSpec& spec, std::span<const FieldDef> fields, const Document& document);

}  // namespace tavix_eb::readiness
