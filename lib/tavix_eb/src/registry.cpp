/*
 * Reads the method registry from JSON into Registry and its nested records, and writes them back
 * as JSON. Each fields overload lists a record's keys once, with field kinds that pair a reader
 * with a writer, so read_record and to_value work from the same list. Range and Estimate have
 * their own JSON shapes, so they get hand-written readers and writers, joined to the rest through
 * range_field and estimate_field. read_methods starts from a folder: it loads the text, passes it
 * on to be parsed by read_registry_text, and returns a RegistryState instead of an error.
 */
#include "tavix_eb/registry.hpp"

#include "tavix_core/record_fields.hpp"
#include "tavix_eb/text_file.hpp"

namespace tavix_eb::registry {
namespace {

using tavix_core::Error;

// PAIR and ESTIMATE go into the error text as the description of what was expected, so a change
// here changes the messages.
constexpr std::string_view PAIR = "a pair of numbers [low, high]";
constexpr std::string_view ESTIMATE = "internally tagged enum Estimate";

Result<Range> read_range(const json::Node& node) {
    const json::Value& value = node.value();
    if (!value.is_array()) return json::placed(Error{json::invalid_type(value, PAIR)}, node);
    double ends[2] = {0.0, 0.0};
    // Elements are read before the length is judged, so ["x"] is reported for its bad element and
    // not for being too short. The bound of 2 keeps the writes inside ends when the array is
    // longer.
    for (std::size_t index = 0; index < value.size() && index < 2; ++index) {
        const json::Node element = node.item(index);
        auto number = json::read_f64(element.value());
        if (!number) return json::placed(std::move(number).error(), element);
        ends[index] = *number;
    }
    // The two length errors differ in wording: [1] is told that a pair was expected, [1, 2, 3]
    // that fewer elements were.
    if (value.size() < 2) return json::placed(Error{json::invalid_length(value.size(), PAIR)}, node);
    if (value.size() > 2) {
        return json::placed(Error{json::invalid_length(value.size(), "fewer elements in array")}, node);
    }
    return Range{ends[0], ends[1]};
}

using json::nullable;
using json::record_field;
using json::sequence;
using json::text_field;
using json::texts_field;

constexpr auto optional_text = nullable(text_field);
constexpr auto optional_boolean = nullable(json::boolean_field);
// Writes the same two-element form that read_range accepts, so a range survives being written and
// read again.
constexpr auto range_field = json::field_kind(read_range, [](const Range& pair) {
    return json::Value::array({json::number(pair.first), json::number(pair.second)});
});
// Any JSON value, written with the keys of its objects in byte order.
constexpr auto raw_field =
    json::field_kind(json::read_any, [](const json::Value& value) { return json::sorted_keys(value); });
// The same, null for none.
constexpr auto optional_raw = json::field_kind(
    [](const json::Node& node) -> Result<std::optional<json::Value>> {
        // Null is caught here and becomes an empty optional; otherwise the optional would hold a
        // JSON null, and the two would be distinct states for the same input.
        if (node.value().is_null()) return std::optional<json::Value>();
        return std::optional<json::Value>(node.value());
    },
    [](const std::optional<json::Value>& value) { return value ? json::sorted_keys(*value) : json::Value(nullptr); });
constexpr auto estimate_field =
    json::field_kind(read_estimate, [](const Estimate& estimate) { return to_json(estimate); });

}  // namespace

// Reads an object whose "kind" decides the rest. A kind other than the two named below gives
// Unknown instead of an error, so a registry with a newer kind still reads. The unfamiliar name is
// not kept: {"kind": "x"} is written back as {"kind": "unknown"}.
Result<Estimate> read_estimate(const json::Node& node) {
    const json::Value& value = node.value();
    if (!value.is_object()) return json::placed(Error{json::invalid_type(value, ESTIMATE)}, node);
    // The whole object first: "kind" may stand anywhere in it.
    const auto members = node.members();
    // Points into members, which must therefore stay alive and unchanged until the name has been
    // read.
    const json::Node::Member* kind = nullptr;
    for (const auto& member : members) {
        if (member.key != "kind") continue;
        // A second "kind" is refused even when it repeats the same value, and the error is placed
        // at the end of the second key.
        if (kind != nullptr) return Error{json::duplicate_field("kind"), member.key_end};
        kind = &member;
    }
    if (kind == nullptr) return json::placed(Error{json::missing_field("kind")}, node);
    auto name = json::read_text(kind->value.value());
    if (!name) return json::placed(std::move(name).error(), kind->value);
    const std::string& kind_name = *name;
    // Both returns come before the formula loop, so a "formula" beside any kind but "acceptable"
    // is ignored, even if it is given twice or is not text.
    if (kind_name == "not_acceptable") return Estimate{Estimate::Kind::NotAcceptable, {}};
    if (kind_name != "acceptable") return Estimate{Estimate::Kind::Unknown, {}};

    Estimate estimate{Estimate::Kind::Acceptable, {}};
    // Tracks the key, not the text, so an empty first formula still makes a second one a
    // duplicate. With no formula at all the estimate is accepted with an empty one, and to_json
    // then writes "formula" as an empty string.
    bool formula_seen = false;
    for (const auto& member : members) {
        if (member.key != "formula") continue;
        if (formula_seen) return Error{json::duplicate_field("formula"), member.key_end};
        formula_seen = true;
        auto formula = json::read_text(member.value.value());
        if (!formula) return json::placed(std::move(formula).error(), member.value);
        estimate.formula = std::move(*formula);
    }
    return estimate;
}

void fields(auto& each, json::Of<RequiredInput> auto& input) {
    each.record("RequiredInput");
    each.required("key", input.key, text_field);
    each.optional("unit", input.unit, text_field);
    each.optional("estimate", input.estimate, estimate_field);
    // Takes the keys not listed above. RequiredWhen, Verification and Registry make no such call.
    each.others(input.extra);
}

void fields(auto& each, json::Of<RequiredWhen> auto& condition) {
    each.record("RequiredWhen");
    each.required("param", condition.param, text_field);
    // Kept as raw JSON because the value to compare with may be a number, a boolean or text.
    each.required("equals", condition.equals, raw_field);
}

void fields(auto& each, json::Of<MethodParam> auto& param) {
    each.record("MethodParam");
    each.required("name", param.name, text_field);
    each.optional("unit", param.unit, text_field);
    each.optional("kind", param.kind, optional_text);
    each.optional("allowed", param.allowed, texts_field);
    each.optional("note", param.note, text_field);
    each.optional("required_when", param.required_when, nullable(record_field<RequiredWhen>));
    // The member is called default_value because default is a C++ keyword.
    each.optional("default", param.default_value, optional_raw);
    each.optional("default_provenance", param.default_provenance, optional_text);
    each.optional("fitted_only", param.fitted_only, json::boolean_field);
    each.others(param.extra);
}

void fields(auto& each, json::Of<Verification> auto& verification) {
    each.record("Verification");
    each.optional("goldens", verification.goldens, json::boolean_field);
    each.optional("citation_checked", verification.citation_checked, json::boolean_field);
}

void fields(auto& each, json::Of<Validity> auto& validity) {
    each.record("Validity");
    each.optional("g", validity.g, nullable(range_field));
    each.optional("p_pa", validity.p_pa, nullable(range_field));
    each.optional("d_h_m", validity.d_h_m, nullable(range_field));
    // The alias lets the list be given under a second key, as with name, help_id and
    // flux_convention in Method.
    each.optional("propellant_classes", validity.propellant_classes, texts_field).alias("classes");
    each.optional("note", validity.note, text_field);
    each.others(validity.extra);
}

void fields(auto& each, json::Of<Method> auto& method) {
    each.record("Method");
    each.required("code", method.code, text_field);
    each.optional("name", method.name, text_field).alias("display_name");
    each.optional("summary", method.summary, text_field);
    each.optional("citation", method.citation, text_field);
    each.optional("required_inputs", method.required_inputs, sequence(record_field<RequiredInput>));
    each.optional("params", method.params, sequence(record_field<MethodParam>));
    // Nullable, so a method can leave this unstated, which is different from false; provisional
    // below has just the two states.
    each.optional("has_threshold", method.has_threshold, optional_boolean);
    each.optional("provisional", method.provisional, json::boolean_field);
    each.optional("characterized_requires", method.characterized_requires, optional_text);
    each.optional("verification", method.verification, nullable(record_field<Verification>));
    each.optional("validity", method.validity, nullable(record_field<Validity>));
    each.optional("help_id", method.help_id, optional_text).alias("help_page_id");
    each.optional("flux_convention", method.flux_convention, optional_text).alias("mass_flux_convention");
    each.others(method.extra);
}

void fields(auto& each, json::Of<Registry> auto& registry) {
    each.record("Registry");
    each.optional("format", registry.format, text_field);
    each.optional("version", registry.version, json::u32_field);
    each.optional("generator", registry.generator, text_field);
    each.optional("notice", registry.notice, text_field);
    // The one required key here: {"methods": []} reads as a registry, {} does not.
    each.required("methods", registry.methods, sequence(record_field<Method>));
}

Result<Registry> read_registry(const json::Node& node) {
    return json::read_record<Registry>(node);
}

// Takes plain text so that read_methods can hand it to read_registry_into as the parser.
Result<Registry> read_registry_text(std::string_view text) {
    return json::read_document(text, read_registry);
}

json::Value to_json(const Estimate& estimate) {
    // There is no default label, so a compiler can warn when a new Kind is not handled. Unknown
    // leaves the switch and shares the final return, which also covers a value outside the enum.
    switch (estimate.kind) {
        case Estimate::Kind::NotAcceptable:
            return json::Value{{"kind", "not_acceptable"}};
        case Estimate::Kind::Acceptable:
            return json::Value{{"kind", "acceptable"}, {"formula", estimate.formula}};
        case Estimate::Kind::Unknown:
            break;
    }
    return json::Value{{"kind", "unknown"}};
}

json::Value to_json(const RequiredInput& input) {
    return json::to_value(input);
}

json::Value to_json(const MethodParam& param) {
    return json::to_value(param);
}

json::Value to_json(const Method& method) {
    return json::to_value(method);
}

json::Value to_json(const Registry& registry) {
    return json::to_value(registry);
}

// Loads METHODS_FILE from the folder. The path is filled in first, so the caller can show where
// the registry was looked for even when nothing was read.
RegistryState read_methods(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / METHODS_FILE;
    RegistryState state;
    // Bytes of the path that are not UTF-8 are written as U+FFFD.
    state.path = path.string();
    const auto text = read_utf8_file(path);
    // read_utf8_file returns nothing for a file that cannot be read and also for one that is not
    // valid UTF-8, so found stays unset in both cases.
    if (!text) return state;
    // Set before parsing, so it records that text was loaded, not that the text was a good
    // registry.
    state.found = true;
    read_registry_into(state, *text, read_registry_text, "method registry");
    return state;
}

json::Value to_json(const RegistryState& state) {
    return registry_state_json(state);
}

}  // namespace tavix_eb::registry
