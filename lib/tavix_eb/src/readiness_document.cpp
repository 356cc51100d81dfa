/*
 * Turns a JSON node into a readiness Document and the Known and ConstantValue records nested in
 * it. The three readers at the end call json::read_record, and the fields overload for the type
 * supplies the record name, its keys and a reader for each value. Document's overload passes
 * read_known and read_constant_value to read_map, so nested records take the same route as the top
 * one. A failure comes back as an Error in the Result, and no state is kept between calls.
 */
#include "tavix_core/record_fields.hpp"
#include "tavix_eb/readiness.hpp"

namespace tavix_eb::readiness {
namespace {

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
    // Null is refused here like any other non-object, so a map that may be null needs
    // read_nullable around this reader, as in read_run_conditions.
    if (!node.value().is_object()) {
        return json::placed(Error{json::invalid_type(node.value(), "a map")}, node);
    }
    std::map<std::string, T> map;
    for (const auto& member : node.members()) {
        auto got = Element(member.value);
        // The first element that fails ends the read and the partial map is dropped. The error is
        // placed at that element, not at the whole map.
        if (!got) return json::placed(std::move(got).error(), member.value);
        // emplace would keep the earlier of two equal keys. Both values must still read, since a
        // bad earlier one has already returned its error.
        map.insert_or_assign(std::string(member.key), std::move(*got));
    }
    return map;
}

Result<std::optional<std::map<std::string, Known>>> read_run_conditions(const json::Node& node) {
    return json::read_nullable<std::map<std::string, Known>>(read_map<Known, read_known>, node);
}

}  // namespace

void fields(auto& each, json::Of<Known> auto& known) {
    each.record("Known");
    each.optional("value", known.value, json::read_only(read_optional_f64));
    // The one required key in these three records: an empty object can read as a ConstantValue or
    // a Document, but not as a Known.
    each.required("provenance", known.provenance, json::read_only(provenance::read_provenance));
    each.optional("reasons", known.reasons, json::read_only(json::read_texts));
    each.optional("detail", known.detail, json::read_only(json::read_text));
}

void fields(auto& each, json::Of<ConstantValue> auto& constant) {
    each.record("ConstantValue");
    each.optional("value", constant.value, json::read_only(read_optional_f64));
    each.optional("choice", constant.choice, json::read_only(read_optional_text));
    each.optional("provenance", constant.provenance, json::read_only(read_optional_provenance));
    each.optional("fitted", constant.fitted, json::read_only(json::read_boolean));
}

void fields(auto& each, json::Of<Document> auto& document) {
    each.record("Document");
    each.optional("values", document.values, json::read_only(read_map<Known, read_known>));
    // The member has a trailing underscore because class is a C++ keyword; the JSON key has none.
    each.optional("class", document.class_, json::read_only(read_optional_text));
    each.optional("constants", document.constants, json::read_only(read_map<ConstantValue, read_constant_value>));
    each.optional("calibrated", document.calibrated, json::read_only(json::read_boolean));
    each.optional("calibration_exhausted", document.calibration_exhausted, json::read_only(json::read_boolean));
    each.optional("validated", document.validated, json::read_only(json::read_boolean));
    each.optional("run_conditions", document.run_conditions, json::read_only(read_run_conditions));
}

Result<Known> read_known(const json::Node& node) {
    return json::read_record<Known>(node);
}

Result<ConstantValue> read_constant_value(const json::Node& node) {
    return json::read_record<ConstantValue>(node);
}

Result<Document> read_document(const json::Node& node) {
    return json::read_record<Document>(node);
}

}  // namespace tavix_eb::readiness
