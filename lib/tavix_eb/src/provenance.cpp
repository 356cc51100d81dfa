#include "tavix_eb/provenance.hpp"

#include <algorithm>
#include <array>

namespace tavix_eb::provenance {
namespace {

using json::RecordFields;
using tavix_core::Error;

constexpr std::array<std::string_view, 7> PROVENANCE_NAMES = {"measured",  "fitted",    "computed",  "literature",
                                                              "estimated", "synthetic", "fictitious"};
constexpr std::array<std::string_view, 5> SOURCE_KIND_NAMES = {"calculation", "citation", "test", "user", "fixture"};

template <typename T>
Result<std::optional<T>> nullable(const json::Node& node, Result<T> (*read)(const json::Value&)) {
    return json::read_nullable<T>(read, node);
}

Result<std::optional<double>> read_optional_f64(const json::Node& node) {
    return nullable<double>(node, json::read_f64);
}

Result<std::optional<bool>> read_optional_boolean(const json::Node& node) {
    return nullable<bool>(node, json::read_boolean);
}

Result<EstimateDetail> read_estimate_detail(const json::Node& node) {
    EstimateDetail estimate;
    RecordFields fields(node, "EstimateDetail");
    fields.required("method", json::read_text, estimate.method);
    fields.optional("at_temperature_K", read_optional_f64, estimate.at_temperature_K);
    fields.optional("mass_coverage", read_optional_f64, estimate.mass_coverage);
    fields.optional("every_ingredient_cited", read_optional_boolean, estimate.every_ingredient_cited);
    fields.optional("uncited_ingredients", json::read_texts, estimate.uncited_ingredients);
    fields.optional("ingredients_without_a_value", json::read_texts, estimate.ingredients_without_a_value);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return estimate;
}

json::Value texts(const std::vector<std::string>& list) {
    json::Value array = json::Value::array();
    for (const auto& text : list) array.push_back(text);
    return array;
}

}  // namespace

std::string_view name(Provenance provenance) {
    return PROVENANCE_NAMES.at(static_cast<std::size_t>(provenance));
}

std::string_view name(SourceKind kind) {
    return SOURCE_KIND_NAMES.at(static_cast<std::size_t>(kind));
}

std::optional<Provenance> weakest(std::span<const Provenance> set) {
    if (set.empty()) return std::nullopt;
    return *std::max_element(set.begin(), set.end());
}

Result<Provenance> read_provenance(const json::Node& node) {
    auto position = json::read_unit_variant(node, PROVENANCE_NAMES);
    if (!position) return std::move(position).error();
    return static_cast<Provenance>(*position);
}

Result<SourceKind> read_source_kind(const json::Node& node) {
    auto position = json::read_unit_variant(node, SOURCE_KIND_NAMES);
    if (!position) return std::move(position).error();
    return static_cast<SourceKind>(*position);
}

Result<Source> read_source(const json::Node& node) {
    Source source;
    RecordFields fields(node, "Source");
    fields.required("kind", read_source_kind, source.kind);
    fields.optional("ref", json::read_text, source.ref);
    fields.optional("note", json::read_text, source.note);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return source;
}

Result<std::optional<EstimateDetail>> read_estimate(const json::Node& node) {
    return json::read_nullable<EstimateDetail>(read_estimate_detail, node);
}

Result<Quantity> read_quantity(const json::Node& node) {
    Quantity quantity;
    RecordFields fields(node, "Quantity");
    fields.required("value", json::read_f64, quantity.value);
    fields.required("unit", json::read_text, quantity.unit);
    fields.required("provenance", read_provenance, quantity.provenance);
    fields.required("source", read_source, quantity.source);
    fields.optional("updated", json::read_text, quantity.updated);
    fields.optional("computed", read_optional_f64, quantity.computed);
    fields.optional("estimate", read_estimate, quantity.estimate);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return quantity;
}

Result<Properties> read_properties(const json::Node& node) {
    if (!node.value().is_object()) {
        return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    }
    Properties properties;
    for (const auto& member : node.members()) {
        auto quantity = read_quantity(member.value);
        if (!quantity) return json::placed(std::move(quantity).error(), member.value);
        // A key given twice keeps its later value.
        properties.insert_or_assign(std::string(member.key), std::move(*quantity));
    }
    return properties;
}

void put_provenance(json::Value& object, Provenance provenance) {
    object["provenance"] = name(provenance);
}

void put_source(json::Value& object, const Source& source) {
    object["source"] = to_json(source);
}

json::Value to_json(const Source& source) {
    json::Value object = json::Value::object();
    object["kind"] = name(source.kind);
    object["ref"] = source.ref;
    if (!source.note.empty()) object["note"] = source.note;
    return object;
}

json::Value to_json(const EstimateDetail& estimate) {
    json::Value object = json::Value::object();
    object["method"] = estimate.method;
    if (estimate.at_temperature_K) object["at_temperature_K"] = json::number(*estimate.at_temperature_K);
    if (estimate.mass_coverage) object["mass_coverage"] = json::number(*estimate.mass_coverage);
    if (estimate.every_ingredient_cited) object["every_ingredient_cited"] = *estimate.every_ingredient_cited;
    if (!estimate.uncited_ingredients.empty()) object["uncited_ingredients"] = texts(estimate.uncited_ingredients);
    if (!estimate.ingredients_without_a_value.empty()) {
        object["ingredients_without_a_value"] = texts(estimate.ingredients_without_a_value);
    }
    return object;
}

json::Value to_json(const Quantity& quantity) {
    json::Value object = json::Value::object();
    object["value"] = json::number(quantity.value);
    object["unit"] = quantity.unit;
    put_provenance(object, quantity.provenance);
    put_source(object, quantity.source);
    if (!quantity.updated.empty()) object["updated"] = quantity.updated;
    if (quantity.computed) object["computed"] = json::number(*quantity.computed);
    if (quantity.estimate) object["estimate"] = to_json(*quantity.estimate);
    return object;
}

json::Value to_json(const Properties& properties) {
    json::Value object = json::Value::object();
    for (const auto& [key, quantity] : properties) object[key] = to_json(quantity);
    return object;
}

}  // namespace tavix_eb::provenance
