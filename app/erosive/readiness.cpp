#include "app/erosive/readiness.hpp"

namespace ombrel_lib {
namespace {

using tavix_eb::readiness::Readiness;
using tavix_eb::readiness::Row;

template <typename List>
json::Value texts(const List& list) {
    json::Value array = json::Value::array();
    for (const auto& text : list) array.push_back(text);
    return array;
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

tavix_core::Result<ReadinessRequest> read_readiness_request(const json::Node& node) {
    ReadinessRequest request;
    json::RecordFields fields(node, "ReadinessRequest");
    fields.required("method", json::read_any, request.method);
    fields.required("fields", tavix_eb::fields::read_registry, request.fields);
    fields.required("document", tavix_eb::readiness::read_document, request.document);
    fields.optional("from_document", json::read_boolean, request.from_document);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return request;
}

json::Value to_json(const Row& row) {
    json::Value object = json::Value::object();
    object["key"] = row.key;
    object["role"] = row.role;
    object["state"] = row.state;
    object["provenance"] = optional_text(row.provenance);
    object["reasons"] = texts(row.reasons);
    object["blocked_by"] = texts(row.blocked_by);
    object["label"] = row.label;
    object["symbol"] = row.symbol;
    object["unit"] = row.unit;
    if (row.value) object["value"] = json::number(*row.value);
    object["kind"] = row.kind;
    object["help_id"] = row.help_id;
    object["owner"] = row.owner;
    object["detail"] = row.detail;
    object["estimator"] = optional_text(row.estimator);
    if (!row.allowed.empty()) object["allowed"] = texts(row.allowed);
    if (row.choice) object["choice"] = *row.choice;
    return object;
}

json::Value to_json(const Readiness& readiness) {
    json::Value rows = json::Value::array();
    for (const auto& row : readiness.rows) rows.push_back(to_json(row));
    json::Value object = json::Value::object();
    object["method"] = readiness.method;
    object["name"] = readiness.name;
    object["status"] = readiness.status;
    object["status_label"] = readiness.status_label;
    object["mark"] = readiness.mark;
    object["missing_count"] = readiness.missing_count;
    object["rows"] = std::move(rows);
    object["provisional"] = readiness.provisional;
    object["characterized_requires"] = readiness.characterized_requires;
    object["class_note"] = readiness.class_note;
    object["source"] = readiness.source;
    object["run_conditions"] = readiness.run_conditions;
    return object;
}

tavix_eb::readiness::Readiness erosive_readiness(const ReadinessRequest& request) {
    const auto spec = tavix_eb::readiness::spec_from_method(request.method, &request.fields);
    auto readiness = tavix_eb::readiness::evaluate(spec, request.fields.fields, request.document);
    if (request.from_document) readiness.source = "document";
    return readiness;
}

}  // namespace ombrel_lib
