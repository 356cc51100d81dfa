/*
 * Reads the field registry from JSON and writes it back, with one `fields` function per record
 * naming its members once for both directions. Text enters at read_registry_text, and the record
 * reader works down from FieldRegistry through FieldDef to Limits, Physical and Owner; to_json
 * runs the same lists the other way. Constants such as role_field pair a reader with the writer
 * that undoes it, so a change to one half needs the matching change in the other.
 */
#include "tavix_eb/fields.hpp"

#include <array>

#include "tavix_core/record_fields.hpp"

namespace tavix_eb::fields {
namespace {

using tavix_core::Error;

// The position of a name is the number of its Role, because name() indexes the table with the enum
// value and read_role is given the same table. A role added or moved in the enum must be added or
// moved here too: "derived" at index 2 belongs to the role numbered 2.
constexpr std::array<std::string_view, 5> ROLE_NAMES = {"base", "propellant", "derived", "run_condition",
                                                        "computed_at_prediction"};

// A raw member: any JSON value, null for none.
Result<std::optional<json::Value>> read_optional_raw(const json::Node& node) {
    // Null becomes an empty optional and raw_field writes an empty optional as null, so none
    // survives a round trip. Other values are taken without looking at their shape.
    if (node.value().is_null()) return std::optional<json::Value>();
    return std::optional<json::Value>(node.value());
}

// A node that is not an object is reported at its own place, while a value that is not text is
// reported at that member, so the message points to the entry to mend. The first bad member ends
// the reading and no partial map is returned.
Result<std::map<std::string, std::string>> read_classes(const json::Node& node) {
    if (!node.value().is_object()) {
        return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    }
    // The map sorts by key, so the classes are written back in key order and not in the order of
    // the file.
    std::map<std::string, std::string> classes;
    for (const auto& member : node.members()) {
        auto text = json::read_text(member.value.value());
        if (!text) return json::placed(std::move(text).error(), member.value);
        // A key given twice keeps its later value.
        classes.insert_or_assign(std::string(member.key), std::move(*text));
    }
    return classes;
}

using json::f64_field;
using json::nullable;
using json::record_field;
using json::text_field;
using json::texts_field;

constexpr auto optional_f64 = nullable(f64_field);
constexpr auto optional_text = nullable(text_field);
constexpr auto raw_field = json::field_kind(
    read_optional_raw, [](const std::optional<json::Value>& value) { return value.value_or(json::Value(nullptr)); });
constexpr auto any_field = json::field_kind(json::read_any, [](const json::Value& value) { return value; });
constexpr auto role_field = json::field_kind(read_role, [](Role role) { return json::Value(name(role)); });
constexpr auto classes_field = json::field_kind(read_classes, [](const std::map<std::string, std::string>& classes) {
    json::Value object = json::Value::object();
    for (const auto& [key, value] : classes) object[key] = value;
    return object;
});

}  // namespace

// at() throws for a number beyond the table instead of reading past its end.
std::string_view name(Role role) {
    return ROLE_NAMES.at(static_cast<std::size_t>(role));
}

// The range is held as raw JSON, so its shape is tested here at the time of use. [1, 5] gives the
// pair 1.0 and 5.0; a missing range, [1], [1, null] or a text gives none. The numbers come back in
// the order they are written.
std::optional<std::pair<double, double>> FieldDef::plausible() const {
    if (!limits.plausible) return std::nullopt;
    const json::Value& range = *limits.plausible;
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number()) return std::nullopt;
    return std::pair{range[0].get<double>(), range[1].get<double>()};
}

Result<Role> read_role(const json::Node& node) {
    return json::read_unit_enum<Role>(node, ROLE_NAMES);
}

void fields(auto& each, json::Of<Owner> auto& owner) {
    each.record("Owner");
    each.optional("app", owner.app, text_field);
    each.optional("screen", owner.screen, text_field);
    each.optional("field", owner.field, text_field);
}

// The bounds are nullable so that no bound stays distinct from a bound of 0. The two `_ref`
// members hold text where the others hold numbers.
void fields(auto& each, json::Of<Physical> auto& physical) {
    each.record("Physical");
    each.optional("min", physical.min, optional_f64);
    each.optional("max", physical.max, optional_f64);
    each.optional("min_exclusive", physical.min_exclusive, optional_f64);
    each.optional("max_exclusive", physical.max_exclusive, optional_f64);
    each.optional("min_exclusive_ref", physical.min_exclusive_ref, optional_text);
    each.optional("max_exclusive_ref", physical.max_exclusive_ref, optional_text);
}

void fields(auto& each, json::Of<Limits> auto& limits) {
    each.record("Limits");
    each.optional("physical", limits.physical, record_field<Physical>);
    // Kept raw so that an odd range does not stop the whole registry from reading: "wide" is
    // accepted here and FieldDef::plausible() then answers none.
    each.optional("plausible", limits.plausible, raw_field);
    each.optional("typical_by_class", limits.typical_by_class, any_field);
    each.optional("guidance", limits.guidance, json::boolean_field);
    each.optional("caution_above", limits.caution_above, optional_f64);
    each.optional("warn_when", limits.warn_when, optional_text);
}

void fields(auto& each, json::Of<FieldDef> auto& field) {
    each.record("FieldDef");
    each.required("key", field.key, text_field);
    each.optional("label", field.label, text_field);
    each.optional("symbol", field.symbol, text_field);
    each.optional("unit_si", field.unit_si, text_field);
    each.optional("display_units", field.display_units, texts_field);
    each.optional("owner", field.owner, record_field<Owner>);
    each.required("role", field.role, role_field);
    each.optional("derived_from", field.derived_from, texts_field);
    each.optional("components", field.components, texts_field);
    each.optional("optional", field.optional, json::boolean_field);
    // The JSON name differs from the member's because `default` is a C++ keyword.
    each.optional("default", field.default_value, raw_field);
    each.optional("limits", field.limits, record_field<Limits>);
    each.optional("acceptable_for_met", field.acceptable_for_met, texts_field);
    each.optional("estimators", field.estimators, texts_field);
    each.optional("help_id", field.help_id, text_field);
    each.optional("figures", field.figures, texts_field);
    each.optional("sensitivity", field.sensitivity, text_field);
}

void fields(auto& each, json::Of<FieldRegistry> auto& registry) {
    each.record("FieldRegistry");
    each.optional("format", registry.format, text_field);
    each.optional("version", registry.version, json::u32_field);
    each.optional("generator", registry.generator, text_field);
    each.optional("status", registry.status, text_field);
    each.optional("notice", registry.notice, text_field);
    each.optional("classes", registry.classes, classes_field);
    each.required("fields", registry.fields, json::sequence(record_field<FieldDef>));
}

Result<FieldDef> read_field_def(const json::Node& node) {
    return json::read_record<FieldDef>(node);
}

Result<FieldRegistry> read_registry(const json::Node& node) {
    return json::read_record<FieldRegistry>(node);
}

Result<FieldRegistry> read_registry_text(std::string_view text) {
    return json::read_document(text, read_registry);
}

json::Value to_json(const FieldDef& field) {
    return json::to_value(field);
}

json::Value to_json(const FieldRegistry& registry) {
    return json::to_value(registry);
}

}  // namespace tavix_eb::fields
