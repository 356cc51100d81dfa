/*
 * Converts provenance, sources, estimates and quantities between JSON and their types. Each record
 * has one `fields` function that names its members and the kind of each, and the read and write
 * functions hand the record type to the shared json helpers. The two enumerations go by name
 * tables whose positions are the enumerators' values. For Provenance that order is also a ranking,
 * from strongest to weakest, on which weakest depends. Reading returns a Result, and
 * read_properties stops at the first quantity that fails.
 */
#include "tavix_eb/provenance.hpp"

#include <algorithm>
#include <array>

#include "tavix_core/record_fields.hpp"

namespace tavix_eb::provenance {
namespace {

using tavix_core::Error;

// The order must match the Provenance enumerators, since name() indexes by value. Moving an
// enumerator also changes the ranking that weakest relies on.
constexpr std::array<std::string_view, 7> PROVENANCE_NAMES = {"measured",  "fitted",    "computed",  "literature",
                                                              "estimated", "synthetic", "fictitious"};
// Bound to the order of the SourceKind enumerators in the same way, but no ranking is drawn from
// it here.
constexpr std::array<std::string_view, 5> SOURCE_KIND_NAMES = {"calculation", "citation", "test", "user", "fixture"};

using json::Skip;
using json::text_field;
using json::texts_field;

constexpr auto optional_f64 = json::nullable(json::f64_field);
// Pairs the reader with a writer built on name(), so both directions use the same table.
constexpr auto provenance_field =
    json::field_kind(read_provenance, [](Provenance provenance) { return json::Value(name(provenance)); });
constexpr auto source_kind_field =
    json::field_kind(read_source_kind, [](SourceKind kind) { return json::Value(name(kind)); });

}  // namespace

void fields(auto& each, json::Of<Source> auto& source) {
    each.record("Source");
    each.required("kind", source.kind, source_kind_field);
    each.optional("ref", source.ref, text_field);
    each.optional("note", source.note, text_field, Skip::IfEmpty);
}

// Only the method has to be there; the details of an estimate may each be absent.
void fields(auto& each, json::Of<EstimateDetail> auto& estimate) {
    each.record("EstimateDetail");
    each.required("method", estimate.method, text_field);
    each.optional("at_temperature_K", estimate.at_temperature_K, optional_f64, Skip::IfNone);
    each.optional("mass_coverage", estimate.mass_coverage, optional_f64, Skip::IfNone);
    each.optional("every_ingredient_cited", estimate.every_ingredient_cited, json::nullable(json::boolean_field),
                  Skip::IfNone);
    each.optional("uncited_ingredients", estimate.uncited_ingredients, texts_field, Skip::IfEmpty);
    each.optional("ingredients_without_a_value", estimate.ingredients_without_a_value, texts_field, Skip::IfEmpty);
}

// A quantity must carry its unit, provenance and source along with its value, so a bare number
// does not make one.
void fields(auto& each, json::Of<Quantity> auto& quantity) {
    each.record("Quantity");
    each.required("value", quantity.value, json::f64_field);
    each.required("unit", quantity.unit, text_field);
    each.required("provenance", quantity.provenance, provenance_field);
    each.required("source", quantity.source, json::record_field<Source>);
    each.optional("updated", quantity.updated, text_field, Skip::IfEmpty);
    each.optional("computed", quantity.computed, optional_f64, Skip::IfNone);
    each.optional("estimate", quantity.estimate, json::nullable(json::record_field<EstimateDetail>), Skip::IfNone);
}

std::string_view name(Provenance provenance) {
    // A value outside the table throws std::out_of_range.
    return PROVENANCE_NAMES.at(static_cast<std::size_t>(provenance));
}

std::string_view name(SourceKind kind) {
    return SOURCE_KIND_NAMES.at(static_cast<std::size_t>(kind));
}

// Takes the largest enumerator, as later means weaker: measured, literature and estimated together
// give estimated. An empty set has no largest element to read, hence the early return.
std::optional<Provenance> weakest(std::span<const Provenance> set) {
    if (set.empty()) return std::nullopt;
    return *std::max_element(set.begin(), set.end());
}

Result<Provenance> read_provenance(const json::Node& node) {
    return json::read_unit_enum<Provenance>(node, PROVENANCE_NAMES);
}

Result<SourceKind> read_source_kind(const json::Node& node) {
    return json::read_unit_enum<SourceKind>(node, SOURCE_KIND_NAMES);
}

Result<Source> read_source(const json::Node& node) {
    return json::read_record<Source>(node);
}

Result<std::optional<EstimateDetail>> read_estimate(const json::Node& node) {
    return json::read_nullable<EstimateDetail>(json::read_record<EstimateDetail>, node);
}

Result<Quantity> read_quantity(const json::Node& node) {
    return json::read_record<Quantity>(node);
}

// All or nothing: one bad quantity gives an error for the whole map, placed at that member's
// value, and the quantities read before it are discarded.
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

// Sets the member on an object the caller already has, replacing a "provenance" that is there.
void put_provenance(json::Value& object, Provenance provenance) {
    object["provenance"] = name(provenance);
}

void put_source(json::Value& object, const Source& source) {
    object["source"] = to_json(source);
}

json::Value to_json(const Source& source) {
    return json::to_value(source);
}

json::Value to_json(const Quantity& quantity) {
    return json::to_value(quantity);
}

json::Value to_json(const Properties& properties) {
    // Starts as an object so that an empty map is written as {} and not as null.
    json::Value object = json::Value::object();
    for (const auto& [key, quantity] : properties) object[key] = to_json(quantity);
    return object;
}

}  // namespace tavix_eb::provenance
