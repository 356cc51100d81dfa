#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"

// How each published value was obtained and where it came from. Plain values, freely copied; the
// readers take parsed JSON (or text, where named) and the writers give JSON in the published key order.
namespace tavix_eb::provenance {

namespace json = tavix_core::json;
using tavix_core::Result;

// Strongest first: a value is weaker than another when it stands later.
enum class Provenance { Measured, Fitted, Computed, Literature, Estimated, Synthetic, Fictitious };

enum class SourceKind { Calculation, Citation, Test, User, Fixture };

struct Source {
    SourceKind kind = SourceKind::User;
    std::string ref;   // the citation, the test ids, or the reason given
    std::string note;  // a free remark

    bool operator==(const Source&) const = default;
};

// How an estimate was made, so a reader can judge it without repeating it.
struct EstimateDetail {
    std::string method;  // "ingredient_cp_mass_weighted"
    std::optional<double> at_temperature_K;
    std::optional<double> mass_coverage;  // 0 to 1: the share of the mix by mass that had a figure
    std::optional<bool> every_ingredient_cited;
    std::vector<std::string> uncited_ingredients;
    std::vector<std::string> ingredients_without_a_value;

    bool operator==(const EstimateDetail&) const = default;
};

// One published property value, in SI units.
struct Quantity {
    double value = 0.0;
    std::string unit;
    Provenance provenance = Provenance::Measured;
    Source source;
    std::string updated;             // ISO 8601 time of the last change
    std::optional<double> computed;  // the program's own figure, kept beside a value the user set
    std::optional<EstimateDetail> estimate;

    bool operator==(const Quantity&) const = default;
};

// Property key to value. std::map orders its text keys bytewise, so "Pr" and "T_flame" come before "c_solid".
using Properties = std::map<std::string, Quantity>;

std::string_view name(Provenance provenance);
std::string_view name(SourceKind kind);

// The member standing latest in the order; none for an empty set.
std::optional<Provenance> weakest(std::span<const Provenance> set);

// An enumeration reads from its name, or from an object whose one key is the name and whose value is null.
Result<Provenance> read_provenance(const json::Node& node);
Result<SourceKind> read_source_kind(const json::Node& node);
Result<Source> read_source(const json::Node& node);
Result<Quantity> read_quantity(const json::Node& node);
// Null gives none.
Result<std::optional<EstimateDetail>> read_estimate(const json::Node& node);
Result<Properties> read_properties(const json::Node& node);

// The entries a document writes under fixed keys: "provenance" with the name; "source" with "kind",
// "ref" (always) and "note" (only when not empty).
void put_provenance(json::Value& object, Provenance provenance);
void put_source(json::Value& object, const Source& source);

json::Value to_json(const Source& source);
// "updated", "computed" and "estimate" only when there is one; the estimate has "method", then each optional
// member present, then each list that is not empty.
json::Value to_json(const Quantity& quantity);
json::Value to_json(const Properties& properties);

}  // namespace tavix_eb::provenance
