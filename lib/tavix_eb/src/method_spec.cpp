/*
 * Turns a method's raw JSON object into the MethodSpec that the readiness rules judge.
 * spec_from_method drives the reading: requirements_of gathers the inputs, read_constants the
 * constants by one of two paths, and default_choices_of the text settings that conditions fall
 * back on. Beneath them, small readers return null, none or an empty list for an absent or wrongly
 * typed member, so the callers decide the fallback. A field registry may supply roles and derived
 * inputs; a null one is accepted. Requirements and constants leave here in byte order of their
 * keys.
 */
#include <algorithm>
#include <array>
#include <set>

#include "tavix_eb/readiness.hpp"

// The method specification: members are read from the raw method object, so what a newer registry adds
// reaches the rules. A member of the wrong type is passed over, never refused.
namespace tavix_eb::readiness {
namespace {

// Policy::parse casts a position in this table to the policy's value and Policy::name indexes by
// that value, so the order must match the enumerators.
constexpr std::array<std::string_view, 6> POLICY_NAMES = {"universal", "none",        "literature_default",
                                                          "fit_only",  "provisional", "computed_or_fitted"};
// role_named can find just the roles listed here; one left out would fall back to the registry's
// role.
constexpr std::array<Role, 5> ROLES = {Role::Base, Role::Propellant, Role::Derived, Role::RunCondition,
                                       Role::ComputedAtPrediction};
constexpr std::array<Provenance, 7> PROVENANCES = {Provenance::Measured,   Provenance::Fitted,    Provenance::Computed,
                                                   Provenance::Literature, Provenance::Estimated, Provenance::Synthetic,
                                                   Provenance::Fictitious};

// A member of an object, present whatever its value; none when absent or `value` is not an object.
const json::Value* member(const json::Value& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// The pointer leads into `value`, so it lasts no longer than the document. Null covers both an
// absent member and one that is not text; callers that must tell these apart ask member() first.
const std::string* text_member(const json::Value& value, std::string_view key) {
    const json::Value* found = member(value, key);
    return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A number written as text is not parsed; it counts as no number.
std::optional<double> number_member(const json::Value& value, std::string_view key) {
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<bool> flag_member(const json::Value& value, std::string_view key) {
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

// Takes nothing but a JSON true: an absent flag, a 1 or the text "true" all read as false.
bool is_true(const json::Value& value, std::string_view key) {
    return flag_member(value, key).value_or(false);
}

// The string elements of an array member, in order; empty when absent or not an array.
std::vector<std::string> texts_member(const json::Value& value, std::string_view key) {
    std::vector<std::string> texts;
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_array()) return texts;
    for (const auto& element : *found) {
        // An element that is not text is dropped without voiding the rest: ["a", 3, "b"] gives a
        // and b.
        if (element.is_string()) texts.push_back(element.get<std::string>());
    }
    return texts;
}

// An array member's elements; empty when absent or not an array.
const json::Value& array_member(const json::Value& value, std::string_view key) {
    // Static, because the function returns a reference and the empty fallback must outlive the
    // call.
    static const json::Value EMPTY = json::Value::array();
    const json::Value* found = member(value, key);
    return found != nullptr && found->is_array() ? *found : EMPTY;
}

// Compares with fields::name, so the spelling of a role is kept in one place. An unknown name
// gives none, which requirement_from treats like a role that was not stated.
std::optional<Role> role_named(std::string_view name) {
    for (const Role role : ROLES) {
        if (fields::name(role) == name) return role;
    }
    return std::nullopt;
}

// Takes a pointer so that the result of text_member can be passed straight in; a null, like an
// unknown name, gives no provenance.
std::optional<Provenance> provenance_named(const std::string* name) {
    if (name == nullptr) return std::nullopt;
    for (const Provenance provenance : PROVENANCES) {
        if (provenance::name(provenance) == *name) return provenance;
    }
    return std::nullopt;
}

// An unknown policy name looks the same as no policy at all. The fallback is the caller's: None on
// path A, worked out from the other members on path B.
std::optional<Policy> policy_member(const json::Value& value) {
    const std::string* name = text_member(value, "policy");
    return name != nullptr ? Policy::parse(*name) : std::nullopt;
}

const fields::FieldDef* field_of(const fields::FieldRegistry* registry, std::string_view key) {
    if (registry == nullptr) return nullptr;
    for (const auto& field : registry->fields) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

// An empty result stands for an unregistered field as well as one with no inputs; from_params
// takes both as a sign that nothing computes the constant.
std::vector<std::string> derived_from(const fields::FieldRegistry* registry, std::string_view key) {
    const fields::FieldDef* field = field_of(registry, key);
    return field != nullptr ? field->derived_from : std::vector<std::string>{};
}

// A condition: an object with a text "param" and an "equals" member of any value, null included.
std::optional<RequiredWhen> condition_member(const json::Value& value) {
    const json::Value* condition = member(value, "required_when");
    if (condition == nullptr) return std::nullopt;
    const std::string* param = text_member(*condition, "param");
    const json::Value* equals = member(*condition, "equals");
    // A condition lacking either part is dropped whole, and condition_holds takes no condition as
    // one that holds, so a malformed one leaves the requirement in force.
    if (param == nullptr || equals == nullptr) return std::nullopt;
    return RequiredWhen{*param, *equals};
}

// The first object of `list` whose "name" is `name`.
const json::Value* named(const json::Value& list, std::string_view name) {
    for (const auto& element : list) {
        const std::string* own = text_member(element, "name");
        if (own != nullptr && *own == name) return &element;
    }
    return nullptr;
}

// The first object of "constants" whose "name", or "key" when it has no "name", is `name`.
const json::Value* constant_entry(const json::Value& constants, std::string_view name) {
    for (const auto& element : constants) {
        if (!element.is_object()) continue;
        // The choice turns on whether "name" is there, not on whether it is text: with "name": 3
        // and "key": "k" the element matches nothing.
        const std::string* own =
            member(element, "name") != nullptr ? text_member(element, "name") : text_member(element, "key");
        if (own != nullptr && *own == name) return &element;
    }
    return nullptr;
}

// A "constants" element's name: its "key" when it has one (which must be text), else its "name".
const std::string* constant_name(const json::Value& element) {
    if (!element.is_object()) return nullptr;
    // The preference is the reverse of constant_entry's: an element with both members is listed
    // under its "key" but matched to a parameter by its "name".
    if (member(element, "key") != nullptr) return text_member(element, "key");
    return text_member(element, "name");
}

// The policies under which a fit may replace the value. Path B derives its flag from this, while
// path A reads the flag from the element itself.
bool calibratable(Policy policy) {
    return policy == Policy::LiteratureDefault || policy == Policy::FitOnly || policy == Policy::ComputedOrFitted;
}

// Stable, in byte order of the keys.
template <typename T, typename Key>
void sort_by(std::vector<T>& list, Key key) {
    // Stability matters to requirements_of, which keeps the first of several equal keys after
    // sorting.
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// Only a text "key" is essential; an item without one is dropped.
std::optional<Requirement> requirement_from(const json::Value& item, const fields::FieldRegistry* registry) {
    const std::string* key = text_member(item, "key");
    if (key == nullptr) return std::nullopt;
    Requirement requirement;
    requirement.key = *key;
    const std::string* role = text_member(item, "role");
    // A stated role that can be read wins, then the registry's role for the key. With neither, the
    // role stays as Requirement initialises it.
    if (const auto named_role = role != nullptr ? role_named(*role) : std::nullopt) {
        requirement.role = *named_role;
    } else if (const fields::FieldDef* field = field_of(registry, *key)) {
        requirement.role = field->role;
    }
    requirement.required_when = condition_member(item);
    requirement.acceptable_for_met = texts_member(item, "acceptable_for_met");
    // Kept whatever its type, since judge_absence asks whether a default was stated and quotes it
    // when it is text.
    if (const json::Value* stated = member(item, "default")) requirement.default_ = *stated;
    requirement.default_value = number_member(item, "default_value");
    // "default_value" wins over a numeric "default". A "default" of 3 alone fills both fields with
    // 3, while "auto" fills default_ and leaves default_value empty.
    if (!requirement.default_value) requirement.default_value = number_member(item, "default");
    requirement.optional = is_true(item, "optional");
    return requirement;
}

std::vector<Requirement> requirements_of(const json::Value& method, const fields::FieldRegistry* registry) {
    const json::Value* items = member(method, "requires");
    // The older of the two members is not implied here: "required_inputs" is read just when
    // "requires" is absent. A "requires" that is not an array still shuts it out and gives no
    // requirements.
    if (items == nullptr) items = &array_member(method, "required_inputs");
    std::vector<Requirement> requirements;
    if (items->is_array()) {
        for (const auto& item : *items) {
            if (auto requirement = requirement_from(item, registry)) requirements.push_back(std::move(*requirement));
        }
    }

    // The law's coefficient, exponent and reference pressure are judged as one input, fitted or measured.
    const auto has_key = [&](std::string_view key) {
        return std::any_of(requirements.begin(), requirements.end(),
                           [&](const Requirement& requirement) { return requirement.key == key; });
    };
    // Needs both a registry that knows the law and a listed a_mm_s. Without a_mm_s, n and p_ref_Pa
    // keep rows of their own; with it, the three go along with their conditions and defaults.
    if (field_of(registry, "burn_rate_law") != nullptr && has_key("a_mm_s")) {
        std::erase_if(requirements, [](const Requirement& requirement) {
            return requirement.key == "n" || requirement.key == "p_ref_Pa" || requirement.key == "a_mm_s";
        });
        Requirement law;
        law.key = "burn_rate_law";
        law.role = Role::Base;
        law.acceptable_for_met = {"fitted", "measured"};
        // Appended last, so that after the stable sort a "burn_rate_law" the method lists itself
        // stands before this one and is the one kept.
        requirements.push_back(std::move(law));
    }

    sort_by(requirements, [](const Requirement& requirement) -> const std::string& { return requirement.key; });
    // std::unique compares neighbours, so it depends on the sort above. Keys b, a, b become a, b,
    // b and then a, b, keeping the b that came first in the method.
    const auto repeated = std::unique(requirements.begin(), requirements.end(),
                                      [](const Requirement& a, const Requirement& b) { return a.key == b.key; });
    requirements.erase(repeated, requirements.end());
    return requirements;
}

// Path A: one constant per element of "constant_policies", each saying its own policy.
std::vector<Constant> from_constant_policies(const json::Value& policies, const json::Value& method,
                                             const fields::FieldRegistry* registry) {
    // The parameters add to a policy element what it does not say: the allowed settings, the
    // default choice and, failing its own, the condition.
    const json::Value& params = array_member(method, "params");
    std::vector<Constant> constants;
    for (const auto& element : policies) {
        const std::string* name = text_member(element, "key");
        if (name == nullptr) continue;
        Constant constant;
        constant.name = *name;
        // With no readable policy the constant becomes None, and constant_row then gives it a row
        // just when it has a default value.
        constant.policy = policy_member(element).value_or(Policy::None);
        if (const json::Value* param = named(params, *name)) {
            constant.allowed = texts_member(*param, "allowed");
            if (const std::string* choice = text_member(*param, "default")) constant.default_choice = *choice;
        }
        constant.required_when = condition_member(element);
        // The element's own condition wins; the parameter's is read when the element has none that
        // is complete.
        if (!constant.required_when) {
            if (const json::Value* param = named(params, *name)) constant.required_when = condition_member(*param);
        }
        // A stated array wins over the registry even when empty. An empty list makes computed_rule
        // look at the method's propellant requirements instead.
        const json::Value* computed_from = member(element, "computed_from");
        constant.computed_from = computed_from != nullptr && computed_from->is_array()
                                     ? texts_member(element, "computed_from")
                                     : derived_from(registry, *name);
        constant.default_value = number_member(element, "default");
        if (const std::string* source = text_member(element, "source")) constant.note = *source;
        constant.calibratable = is_true(element, "calibratable");
        constants.push_back(std::move(constant));
    }
    return constants;
}

// What both "params" and "constants" elements share once their own members are read.
void complete(Constant& constant, const json::Value& params, const fields::FieldRegistry* registry) {
    // The caller must have set the name and the policy already, as the condition, the inputs and
    // the calibratable flag are looked up from them.
    if (const json::Value* param = named(params, constant.name)) constant.required_when = condition_member(*param);
    constant.computed_from = derived_from(registry, constant.name);
    constant.calibratable = calibratable(constant.policy);
}

// Path B: the method's "params", then its "constants" that no parameter names.
std::vector<Constant> from_params(const json::Value& method, const fields::FieldRegistry* registry) {
    const json::Value& params = array_member(method, "params");
    const json::Value& listed = array_member(method, "constants");
    const std::string* characterized = text_member(method, "characterized_requires");
    // The policy of a numeric constant that states none: a method characterized by calibration has
    // values open to fitting, and otherwise they count as fixed.
    const Policy base =
        characterized != nullptr && *characterized == "calibration" ? Policy::LiteratureDefault : Policy::Universal;
    const bool method_provisional = is_true(method, "provisional");
    // Shared by both loops, which makes a parameter win over a constant of the same name and the
    // first of repeated names win within a list.
    std::set<std::string, std::less<>> seen;
    std::vector<Constant> constants;

    for (const auto& element : params) {
        const std::string* name = text_member(element, "name");
        if (name == nullptr || !seen.insert(*name).second) continue;
        Constant constant;
        constant.name = *name;
        const bool fitted_only = is_true(element, "fitted_only");
        const json::Value* stated_default = member(element, "default");
        const std::string* kind = text_member(element, "kind");
        // A numeric default under "kind": "choice" is a setting rather than a quantity, so it does
        // not draw the base policy below.
        const bool numeric =
            stated_default != nullptr && stated_default->is_number() && (kind == nullptr || *kind != "choice");
        constant.default_value = number_member(element, "default");
        if (const std::string* choice = text_member(element, "default")) constant.default_choice = *choice;
        constant.allowed = texts_member(element, "allowed");
        if (const std::string* note = text_member(element, "note")) constant.note = *note;

        const json::Value* entry = constant_entry(listed, *name);
        std::optional<Policy> policy;
        // A parameter that has a "policy" member shuts out the one in "constants" even when its
        // own cannot be read; the rules below then choose.
        if (member(element, "policy") != nullptr) {
            policy = policy_member(element);
        } else if (entry != nullptr) {
            policy = policy_member(*entry);
        }
        // The order decides: fitted_only comes before the provisional flag, which comes before the
        // numeric test. A fitted_only parameter "c" becomes ComputedOrFitted when there is a
        // "c_mode" parameter or the registry derives it, and FitOnly otherwise.
        if (!policy) {
            const bool has_mode = named(params, *name + "_mode") != nullptr;
            if (fitted_only) {
                policy =
                    has_mode || !derived_from(registry, *name).empty() ? Policy::ComputedOrFitted : Policy::FitOnly;
            } else if (method_provisional) {
                policy = Policy::Provisional;
            } else {
                // Policy::None is wrapped so that both arms of the choice are a Policy.
                policy = numeric ? base : Policy(Policy::None);
            }
        }
        constant.policy = *policy;

        // Again presence decides: an unreadable "default_provenance" gives none and does not fall
        // through to the entry's.
        if (member(element, "default_provenance") != nullptr) {
            constant.default_provenance = provenance_named(text_member(element, "default_provenance"));
        } else if (entry != nullptr) {
            constant.default_provenance = provenance_named(text_member(*entry, "provenance"));
        }
        complete(constant, params, registry);
        constants.push_back(std::move(constant));
    }

    for (const auto& element : listed) {
        const std::string* name = constant_name(element);
        if (name == nullptr || !seen.insert(*name).second) continue;
        Constant constant;
        constant.name = *name;
        // Unlike a parameter, a listed constant takes the base policy even when it has no number.
        constant.policy = policy_member(element).value_or(method_provisional ? Policy(Policy::Provisional) : base);
        // A "default" that is not a number still hides "value" and leaves the constant without
        // one.
        constant.default_value =
            member(element, "default") != nullptr ? number_member(element, "default") : number_member(element, "value");
        // The source stands in for an absent note; a note that is not text leaves the constant's
        // note as it was.
        if (member(element, "note") != nullptr) {
            if (const std::string* note = text_member(element, "note")) constant.note = *note;
        } else if (const std::string* source = text_member(element, "source")) {
            constant.note = *source;
        }
        constant.default_provenance = provenance_named(text_member(element, "provenance"));
        complete(constant, params, registry);
        constants.push_back(std::move(constant));
    }
    return constants;
}

std::map<std::string, std::string> default_choices_of(const json::Value& method) {
    std::map<std::string, std::string> choices;
    const auto take = [&](const json::Value& list) {
        for (const auto& element : list) {
            const std::string* name = constant_name(element);
            const std::string* choice = text_member(element, "default");
            // Only text defaults are settings; numbers travel in Constant::default_value. Within
            // one list the last of repeated names wins, as each assignment replaces the one
            // before.
            if (name != nullptr && choice != nullptr) choices.insert_or_assign(*name, *choice);
        }
    };
    // A parameter's default wins over a constant's of the same name.
    take(array_member(method, "constants"));
    take(array_member(method, "params"));
    return choices;
}

bool provisional_of(const json::Value& method) {
    if (is_true(method, "provisional")) return true;
    const json::Value* verification = member(method, "verification");
    const json::Value* checked = verification != nullptr ? member(*verification, "citation_checked") : nullptr;
    const bool unchecked = checked != nullptr && checked->is_boolean() && !checked->get<bool>();
    // An unchecked citation counts only if the method has a "provisional" member at all:
    // "provisional": false with "citation_checked": false gives true, but the latter alone gives
    // false.
    return unchecked && member(method, "provisional") != nullptr;
}

}  // namespace

// Matches the whole name exactly. "fit_only" stands at position 3, so it yields the policy whose
// value is 3.
std::optional<Policy> Policy::parse(std::string_view name) {
    const auto found = std::find(POLICY_NAMES.begin(), POLICY_NAMES.end(), name);
    if (found == POLICY_NAMES.end()) return std::nullopt;
    return Policy(static_cast<Value>(found - POLICY_NAMES.begin()));
}

std::string_view Policy::name() const {
    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    return POLICY_NAMES.at(value_);
}

std::vector<Constant> read_constants(const json::Value& method, const fields::FieldRegistry* fields) {
    const json::Value& policies = array_member(method, "constant_policies");
    // An absent, wrongly typed or empty "constant_policies" all arrive as an empty array and lead
    // to path B; the two paths are not merged.
    std::vector<Constant> constants =
        policies.empty() ? from_params(method, fields) : from_constant_policies(policies, method, fields);
    sort_by(constants, [](const Constant& constant) -> const std::string& { return constant.name; });
    return constants;
}

// Does not report a malformed method: what cannot be read is left at its initial value or a
// fallback.
MethodSpec spec_from_method(const json::Value& method, const fields::FieldRegistry* fields) {
    MethodSpec spec;
    // Set before the early return, so that a method that is not an object still asks for
    // validation.
    spec.characterized_requires = "validation";
    if (!method.is_object()) return spec;

    if (const std::string* code = text_member(method, "code")) spec.code = *code;
    // The code is read first because it is the last resort for the name. A "name" that is there
    // but is not text goes straight to the code, past "display_name".
    if (member(method, "name") != nullptr) {
        const std::string* name = text_member(method, "name");
        spec.name = name != nullptr ? *name : spec.code;
    } else {
        const std::string* display_name = text_member(method, "display_name");
        spec.name = display_name != nullptr ? *display_name : spec.code;
    }
    spec.requirements = requirements_of(method, fields);
    spec.constants = read_constants(method, fields);
    spec.default_choices = default_choices_of(method);
    // Any text is kept, but status_of acts on "calibration" and "validation" alone; with another
    // word the status stops at "can predict".
    if (const std::string* characterized = text_member(method, "characterized_requires")) {
        spec.characterized_requires = *characterized;
    }
    if (const json::Value* validity = member(method, "validity")) {
        // An empty list means no class is claimed, and class_note then stays silent.
        spec.classes = texts_member(*validity, "propellant_classes");
    }
    spec.provisional = provisional_of(method);
    return spec;
}

}  // namespace tavix_eb::readiness
