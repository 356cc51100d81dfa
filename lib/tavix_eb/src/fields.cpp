#include "tavix_eb/fields.hpp"

#include <array>

namespace tavix_eb::fields {
namespace {

using json::RecordFields;
using tavix_core::Error;

constexpr std::array<std::string_view, 5> ROLE_NAMES = {"base", "propellant", "derived", "run_condition",
                                                        "computed_at_prediction"};

Result<std::optional<double>> read_optional_f64(const json::Node& node) {
    return json::read_nullable<double>(json::read_f64, node);
}

Result<std::optional<std::string>> read_optional_text(const json::Node& node) {
    return json::read_nullable<std::string>(json::read_text, node);
}

// A raw member: any JSON value, null for none.
Result<std::optional<json::Value>> read_optional_raw(const json::Node& node) {
    if (node.value().is_null()) return std::optional<json::Value>();
    return std::optional<json::Value>(node.value());
}

Result<std::map<std::string, std::string>> read_classes(const json::Node& node) {
    if (!node.value().is_object()) {
        return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    }
    std::map<std::string, std::string> classes;
    for (const auto& member : node.members()) {
        auto text = json::read_text(member.value.value());
        if (!text) return json::placed(std::move(text).error(), member.value);
        // A key given twice keeps its later value.
        classes.insert_or_assign(std::string(member.key), std::move(*text));
    }
    return classes;
}

Result<std::vector<FieldDef>> read_field_defs(const json::Node& node) {
    return json::read_sequence<FieldDef, read_field_def>(node);
}

json::Value texts(const std::vector<std::string>& list) {
    json::Value array = json::Value::array();
    for (const auto& text : list) array.push_back(text);
    return array;
}

json::Value optional_number(const std::optional<double>& value) {
    return value ? json::number(*value) : json::Value(nullptr);
}

json::Value optional_text(const std::optional<std::string>& value) {
    return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

std::string_view name(Role role) {
    return ROLE_NAMES.at(static_cast<std::size_t>(role));
}

std::optional<std::pair<double, double>> FieldDef::plausible() const {
    if (!limits.plausible) return std::nullopt;
    const json::Value& range = *limits.plausible;
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number()) return std::nullopt;
    return std::pair{range[0].get<double>(), range[1].get<double>()};
}

Result<Role> read_role(const json::Node& node) {
    auto position = json::read_unit_variant(node, ROLE_NAMES);
    if (!position) return std::move(position).error();
    return static_cast<Role>(*position);
}

Result<Owner> read_owner(const json::Node& node) {
    Owner owner;
    RecordFields fields(node, "Owner");
    fields.optional("app", json::read_text, owner.app);
    fields.optional("screen", json::read_text, owner.screen);
    fields.optional("field", json::read_text, owner.field);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return owner;
}

Result<Physical> read_physical(const json::Node& node) {
    Physical physical;
    RecordFields fields(node, "Physical");
    fields.optional("min", read_optional_f64, physical.min);
    fields.optional("max", read_optional_f64, physical.max);
    fields.optional("min_exclusive", read_optional_f64, physical.min_exclusive);
    fields.optional("max_exclusive", read_optional_f64, physical.max_exclusive);
    fields.optional("min_exclusive_ref", read_optional_text, physical.min_exclusive_ref);
    fields.optional("max_exclusive_ref", read_optional_text, physical.max_exclusive_ref);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return physical;
}

Result<Limits> read_limits(const json::Node& node) {
    Limits limits;
    RecordFields fields(node, "Limits");
    fields.optional("physical", read_physical, limits.physical);
    fields.optional("plausible", read_optional_raw, limits.plausible);
    fields.optional("typical_by_class", json::read_any, limits.typical_by_class);
    fields.optional("guidance", json::read_boolean, limits.guidance);
    fields.optional("caution_above", read_optional_f64, limits.caution_above);
    fields.optional("warn_when", read_optional_text, limits.warn_when);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return limits;
}

Result<FieldDef> read_field_def(const json::Node& node) {
    FieldDef field;
    RecordFields fields(node, "FieldDef");
    fields.required("key", json::read_text, field.key);
    fields.optional("label", json::read_text, field.label);
    fields.optional("symbol", json::read_text, field.symbol);
    fields.optional("unit_si", json::read_text, field.unit_si);
    fields.optional("display_units", json::read_texts, field.display_units);
    fields.optional("owner", read_owner, field.owner);
    fields.required("role", read_role, field.role);
    fields.optional("derived_from", json::read_texts, field.derived_from);
    fields.optional("components", json::read_texts, field.components);
    fields.optional("optional", json::read_boolean, field.optional);
    fields.optional("default", read_optional_raw, field.default_value);
    fields.optional("limits", read_limits, field.limits);
    fields.optional("acceptable_for_met", json::read_texts, field.acceptable_for_met);
    fields.optional("estimators", json::read_texts, field.estimators);
    fields.optional("help_id", json::read_text, field.help_id);
    fields.optional("figures", json::read_texts, field.figures);
    fields.optional("sensitivity", json::read_text, field.sensitivity);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return field;
}

Result<FieldRegistry> read_registry(const json::Node& node) {
    FieldRegistry registry;
    RecordFields fields(node, "FieldRegistry");
    fields.optional("format", json::read_text, registry.format);
    fields.optional("version", json::read_u32, registry.version);
    fields.optional("generator", json::read_text, registry.generator);
    fields.optional("status", json::read_text, registry.status);
    fields.optional("notice", json::read_text, registry.notice);
    fields.optional("classes", read_classes, registry.classes);
    fields.required("fields", read_field_defs, registry.fields);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return registry;
}

Result<FieldRegistry> read_registry_text(std::string_view text) {
    return json::read_document(text, read_registry);
}

json::Value to_json(const FieldDef& field) {
    const Physical& physical = field.limits.physical;
    json::Value bounds = json::Value::object();
    bounds["min"] = optional_number(physical.min);
    bounds["max"] = optional_number(physical.max);
    bounds["min_exclusive"] = optional_number(physical.min_exclusive);
    bounds["max_exclusive"] = optional_number(physical.max_exclusive);
    bounds["min_exclusive_ref"] = optional_text(physical.min_exclusive_ref);
    bounds["max_exclusive_ref"] = optional_text(physical.max_exclusive_ref);

    json::Value limits = json::Value::object();
    limits["physical"] = std::move(bounds);
    limits["plausible"] = field.limits.plausible.value_or(json::Value(nullptr));
    limits["typical_by_class"] = field.limits.typical_by_class;
    limits["guidance"] = field.limits.guidance;
    limits["caution_above"] = optional_number(field.limits.caution_above);
    limits["warn_when"] = optional_text(field.limits.warn_when);

    json::Value object = json::Value::object();
    object["key"] = field.key;
    object["label"] = field.label;
    object["symbol"] = field.symbol;
    object["unit_si"] = field.unit_si;
    object["display_units"] = texts(field.display_units);
    object["owner"] =
        json::Value{{"app", field.owner.app}, {"screen", field.owner.screen}, {"field", field.owner.field}};
    object["role"] = name(field.role);
    object["derived_from"] = texts(field.derived_from);
    object["components"] = texts(field.components);
    object["optional"] = field.optional;
    object["default"] = field.default_value.value_or(json::Value(nullptr));
    object["limits"] = std::move(limits);
    object["acceptable_for_met"] = texts(field.acceptable_for_met);
    object["estimators"] = texts(field.estimators);
    object["help_id"] = field.help_id;
    object["figures"] = texts(field.figures);
    object["sensitivity"] = field.sensitivity;
    return object;
}

json::Value to_json(const FieldRegistry& registry) {
    json::Value classes = json::Value::object();
    for (const auto& [key, value] : registry.classes) classes[key] = value;
    json::Value fields = json::Value::array();
    for (const auto& field : registry.fields) fields.push_back(to_json(field));
    json::Value object = json::Value::object();
    object["format"] = registry.format;
    object["version"] = registry.version;
    object["generator"] = registry.generator;
    object["status"] = registry.status;
    object["notice"] = registry.notice;
    object["classes"] = std::move(classes);
    object["fields"] = std::move(fields);
    return object;
}

}  // namespace tavix_eb::fields
