#include "tavix_eb/registry.hpp"

#include "tavix_eb/text_file.hpp"

namespace tavix_eb::registry {
namespace {

using json::RecordFields;
using tavix_core::Error;

constexpr std::string_view PAIR = "a pair of numbers [low, high]";
constexpr std::string_view ESTIMATE = "internally tagged enum Estimate";

Result<std::optional<std::string>> read_optional_text(const json::Node& node) {
    return json::read_nullable<std::string>(json::read_text, node);
}

Result<std::optional<bool>> read_optional_boolean(const json::Node& node) {
    return json::read_nullable<bool>(json::read_boolean, node);
}

// Any JSON value; null is none.
Result<std::optional<json::Value>> read_optional_raw(const json::Node& node) {
    if (node.value().is_null()) return std::optional<json::Value>();
    return std::optional<json::Value>(node.value());
}

Result<Range> read_range(const json::Node& node) {
    const json::Value& value = node.value();
    if (!value.is_array()) return json::placed(Error{json::invalid_type(value, PAIR)}, node);
    double ends[2] = {0.0, 0.0};
    for (std::size_t index = 0; index < value.size() && index < 2; ++index) {
        const json::Node element = node.item(index);
        auto number = json::read_f64(element.value());
        if (!number) return json::placed(std::move(number).error(), element);
        ends[index] = *number;
    }
    if (value.size() < 2) return json::placed(Error{json::invalid_length(value.size(), PAIR)}, node);
    if (value.size() > 2) {
        return json::placed(Error{json::invalid_length(value.size(), "fewer elements in array")}, node);
    }
    return Range{ends[0], ends[1]};
}

Result<std::optional<Range>> read_optional_range(const json::Node& node) {
    return json::read_nullable<Range>(read_range, node);
}

Result<std::optional<Verification>> read_optional_verification(const json::Node& node) {
    return json::read_nullable<Verification>(read_verification, node);
}

Result<std::optional<Validity>> read_optional_validity(const json::Node& node) {
    return json::read_nullable<Validity>(read_validity, node);
}

Result<std::optional<RequiredWhen>> read_optional_required_when(const json::Node& node) {
    return json::read_nullable<RequiredWhen>(read_required_when, node);
}

Result<std::vector<RequiredInput>> read_required_inputs(const json::Node& node) {
    return json::read_sequence<RequiredInput, read_required_input>(node);
}

Result<std::vector<MethodParam>> read_params(const json::Node& node) {
    return json::read_sequence<MethodParam, read_method_param>(node);
}

Result<std::vector<Method>> read_methods_list(const json::Node& node) {
    return json::read_sequence<Method, read_method>(node);
}

// The records that keep unknown members are objects only: an array has no names to keep.
std::optional<Error> object_only(const json::Node& node, std::string_view record) {
    if (node.value().is_array()) {
        return json::placed(Error{json::invalid_type(node.value(), "struct " + std::string(record))}, node);
    }
    return std::nullopt;
}

json::Value texts(const std::vector<std::string>& list) {
    json::Value array = json::Value::array();
    for (const auto& text : list) array.push_back(text);
    return array;
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value range(const std::optional<Range>& pair) {
    if (!pair) return nullptr;
    return json::Value::array({json::number(pair->first), json::number(pair->second)});
}

// The known members first, then what the record kept, each in byte order of its keys.
void append_extra(json::Value& object, const json::Value& extra) {
    for (const auto& [key, value] : extra.items()) object[key] = json::sorted_keys(value);
}

}  // namespace

Result<Estimate> read_estimate(const json::Node& node) {
    const json::Value& value = node.value();
    if (!value.is_object()) return json::placed(Error{json::invalid_type(value, ESTIMATE)}, node);
    // The whole object first: "kind" may stand anywhere in it.
    const auto members = node.members();
    const json::Node::Member* kind = nullptr;
    for (const auto& member : members) {
        if (member.key != "kind") continue;
        if (kind != nullptr) return Error{json::duplicate_field("kind"), member.key_end};
        kind = &member;
    }
    if (kind == nullptr) return json::placed(Error{json::missing_field("kind")}, node);
    auto name = json::read_text(kind->value.value());
    if (!name) return json::placed(std::move(name).error(), kind->value);
    const std::string& kind_name = *name;
    if (kind_name == "not_acceptable") return Estimate{Estimate::Kind::NotAcceptable, {}};
    if (kind_name != "acceptable") return Estimate{Estimate::Kind::Unknown, {}};

    Estimate estimate{Estimate::Kind::Acceptable, {}};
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

Result<RequiredInput> read_required_input(const json::Node& node) {
    if (auto refusal = object_only(node, "RequiredInput")) return std::move(*refusal);
    RequiredInput input;
    RecordFields fields(node, "RequiredInput");
    fields.required("key", json::read_text, input.key);
    fields.optional("unit", json::read_text, input.unit);
    fields.optional("estimate", read_estimate, input.estimate);
    fields.keep_others(input.extra);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return input;
}

Result<RequiredWhen> read_required_when(const json::Node& node) {
    RequiredWhen condition;
    RecordFields fields(node, "RequiredWhen");
    fields.required("param", json::read_text, condition.param);
    fields.required("equals", json::read_any, condition.equals);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return condition;
}

Result<MethodParam> read_method_param(const json::Node& node) {
    if (auto refusal = object_only(node, "MethodParam")) return std::move(*refusal);
    MethodParam param;
    RecordFields fields(node, "MethodParam");
    fields.required("name", json::read_text, param.name);
    fields.optional("unit", json::read_text, param.unit);
    fields.optional("kind", read_optional_text, param.kind);
    fields.optional("allowed", json::read_texts, param.allowed);
    fields.optional("note", json::read_text, param.note);
    fields.optional("required_when", read_optional_required_when, param.required_when);
    fields.optional("default", read_optional_raw, param.default_value);
    fields.optional("default_provenance", read_optional_text, param.default_provenance);
    fields.optional("fitted_only", json::read_boolean, param.fitted_only);
    fields.keep_others(param.extra);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return param;
}

Result<Verification> read_verification(const json::Node& node) {
    Verification verification;
    RecordFields fields(node, "Verification");
    fields.optional("goldens", json::read_boolean, verification.goldens);
    fields.optional("citation_checked", json::read_boolean, verification.citation_checked);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return verification;
}

Result<Validity> read_validity(const json::Node& node) {
    if (auto refusal = object_only(node, "Validity")) return std::move(*refusal);
    Validity validity;
    RecordFields fields(node, "Validity");
    fields.optional("g", read_optional_range, validity.g);
    fields.optional("p_pa", read_optional_range, validity.p_pa);
    fields.optional("d_h_m", read_optional_range, validity.d_h_m);
    fields.optional("propellant_classes", json::read_texts, validity.propellant_classes).alias("classes");
    fields.optional("note", json::read_text, validity.note);
    fields.keep_others(validity.extra);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return validity;
}

Result<Method> read_method(const json::Node& node) {
    if (auto refusal = object_only(node, "Method")) return std::move(*refusal);
    Method method;
    RecordFields fields(node, "Method");
    fields.required("code", json::read_text, method.code);
    fields.optional("name", json::read_text, method.name).alias("display_name");
    fields.optional("summary", json::read_text, method.summary);
    fields.optional("citation", json::read_text, method.citation);
    fields.optional("required_inputs", read_required_inputs, method.required_inputs);
    fields.optional("params", read_params, method.params);
    fields.optional("has_threshold", read_optional_boolean, method.has_threshold);
    fields.optional("provisional", json::read_boolean, method.provisional);
    fields.optional("characterized_requires", read_optional_text, method.characterized_requires);
    fields.optional("verification", read_optional_verification, method.verification);
    fields.optional("validity", read_optional_validity, method.validity);
    fields.optional("help_id", read_optional_text, method.help_id).alias("help_page_id");
    fields.optional("flux_convention", read_optional_text, method.flux_convention).alias("mass_flux_convention");
    fields.keep_others(method.extra);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return method;
}

Result<Registry> read_registry(const json::Node& node) {
    Registry registry;
    RecordFields fields(node, "Registry");
    fields.optional("format", json::read_text, registry.format);
    fields.optional("version", json::read_u32, registry.version);
    fields.optional("generator", json::read_text, registry.generator);
    fields.optional("notice", json::read_text, registry.notice);
    fields.required("methods", read_methods_list, registry.methods);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return registry;
}

Result<Registry> read_registry_text(std::string_view text) {
    return json::read_document(text, read_registry);
}

json::Value to_json(const Estimate& estimate) {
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
    json::Value object = json::Value::object();
    object["key"] = input.key;
    object["unit"] = input.unit;
    object["estimate"] = to_json(input.estimate);
    append_extra(object, input.extra);
    return object;
}

json::Value to_json(const RequiredWhen& condition) {
    json::Value object = json::Value::object();
    object["param"] = condition.param;
    object["equals"] = json::sorted_keys(condition.equals);
    return object;
}

json::Value to_json(const MethodParam& param) {
    json::Value object = json::Value::object();
    object["name"] = param.name;
    object["unit"] = param.unit;
    object["kind"] = optional_text(param.kind);
    object["allowed"] = texts(param.allowed);
    object["note"] = param.note;
    object["required_when"] = param.required_when ? to_json(*param.required_when) : json::Value(nullptr);
    object["default"] = param.default_value ? json::sorted_keys(*param.default_value) : json::Value(nullptr);
    object["default_provenance"] = optional_text(param.default_provenance);
    object["fitted_only"] = param.fitted_only;
    append_extra(object, param.extra);
    return object;
}

json::Value to_json(const Verification& verification) {
    json::Value object = json::Value::object();
    object["goldens"] = verification.goldens;
    object["citation_checked"] = verification.citation_checked;
    return object;
}

json::Value to_json(const Validity& validity) {
    json::Value object = json::Value::object();
    object["g"] = range(validity.g);
    object["p_pa"] = range(validity.p_pa);
    object["d_h_m"] = range(validity.d_h_m);
    object["propellant_classes"] = texts(validity.propellant_classes);
    object["note"] = validity.note;
    append_extra(object, validity.extra);
    return object;
}

json::Value to_json(const Method& method) {
    json::Value inputs = json::Value::array();
    for (const auto& input : method.required_inputs) inputs.push_back(to_json(input));
    json::Value params = json::Value::array();
    for (const auto& param : method.params) params.push_back(to_json(param));

    json::Value object = json::Value::object();
    object["code"] = method.code;
    object["name"] = method.name;
    object["summary"] = method.summary;
    object["citation"] = method.citation;
    object["required_inputs"] = std::move(inputs);
    object["params"] = std::move(params);
    object["has_threshold"] = method.has_threshold ? json::Value(*method.has_threshold) : json::Value(nullptr);
    object["provisional"] = method.provisional;
    object["characterized_requires"] = optional_text(method.characterized_requires);
    object["verification"] = method.verification ? to_json(*method.verification) : json::Value(nullptr);
    object["validity"] = method.validity ? to_json(*method.validity) : json::Value(nullptr);
    object["help_id"] = optional_text(method.help_id);
    object["flux_convention"] = optional_text(method.flux_convention);
    append_extra(object, method.extra);
    return object;
}

json::Value to_json(const Registry& registry) {
    json::Value methods = json::Value::array();
    for (const auto& method : registry.methods) methods.push_back(to_json(method));
    json::Value object = json::Value::object();
    object["format"] = registry.format;
    object["version"] = registry.version;
    object["generator"] = registry.generator;
    object["notice"] = registry.notice;
    object["methods"] = std::move(methods);
    return object;
}

RegistryState read_methods(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / METHODS_FILE;
    RegistryState state;
    // Bytes of the path that are not UTF-8 are written as U+FFFD.
    state.path = path.string();
    const auto text = read_utf8_file(path);
    if (!text) return state;
    state.found = true;
    auto read = read_registry_text(*text);
    if (!read) {
        state.error = "The method registry could not be read: " + read.error().message;
    } else {
        state.registry = std::move(*read);
    }
    return state;
}

json::Value to_json(const RegistryState& state) {
    json::Value object = json::Value::object();
    object["found"] = state.found;
    object["path"] = state.path;
    if (state.registry) object["registry"] = to_json(*state.registry);
    if (state.error) object["error"] = *state.error;
    return object;
}

}  // namespace tavix_eb::registry
