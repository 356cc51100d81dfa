#include "tavix_eb/readiness.hpp"

namespace tavix_eb::readiness {
namespace {

using json::RecordFields;
using tavix_core::Error;

Result<std::optional<double>> read_optional_f64(const json::Node& node) {
    return json::read_nullable<double>(json::read_f64, node);
}

Result<std::optional<std::string>> read_optional_text(const json::Node& node) {
    return json::read_nullable<std::string>(json::read_text, node);
}

Result<std::optional<Provenance>> read_optional_provenance(const json::Node& node) {
    return json::read_nullable<Provenance>(provenance::read_provenance, node);
}

// An object of records; a key given twice keeps its later value.
template <typename T, Result<T> (*Element)(const json::Node&)>
Result<std::map<std::string, T>> read_map(const json::Node& node) {
    if (!node.value().is_object()) {
        return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    }
    std::map<std::string, T> map;
    for (const auto& member : node.members()) {
        auto got = Element(member.value);
        if (!got) return json::placed(std::move(got).error(), member.value);
        map.insert_or_assign(std::string(member.key), std::move(*got));
    }
    return map;
}

Result<std::optional<std::map<std::string, Known>>> read_run_conditions(const json::Node& node) {
    return json::read_nullable<std::map<std::string, Known>>(read_map<Known, read_known>, node);
}

}  // namespace

Result<Known> read_known(const json::Node& node) {
    Known known;
    RecordFields fields(node, "Known");
    fields.optional("value", read_optional_f64, known.value);
    fields.required("provenance", provenance::read_provenance, known.provenance);
    fields.optional("reasons", json::read_texts, known.reasons);
    fields.optional("detail", json::read_text, known.detail);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return known;
}

Result<ConstantValue> read_constant_value(const json::Node& node) {
    ConstantValue constant;
    RecordFields fields(node, "ConstantValue");
    fields.optional("value", read_optional_f64, constant.value);
    fields.optional("choice", read_optional_text, constant.choice);
    fields.optional("provenance", read_optional_provenance, constant.provenance);
    fields.optional("fitted", json::read_boolean, constant.fitted);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return constant;
}

Result<Document> read_document(const json::Node& node) {
    Document document;
    RecordFields fields(node, "Document");
    fields.optional("values", read_map<Known, read_known>, document.values);
    fields.optional("class", read_optional_text, document.class_);
    fields.optional("constants", read_map<ConstantValue, read_constant_value>, document.constants);
    fields.optional("calibrated", json::read_boolean, document.calibrated);
    fields.optional("calibration_exhausted", json::read_boolean, document.calibration_exhausted);
    fields.optional("validated", json::read_boolean, document.validated);
    fields.optional("run_conditions", read_run_conditions, document.run_conditions);
    if (auto refusal = fields.finish()) return std::move(*refusal);
    return document;
}

}  // namespace tavix_eb::readiness
