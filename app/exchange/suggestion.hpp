#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_eb/fields.hpp"

// Suggestion files: what Brakel and Oskul leave in this program's inbox, and the checks every suggested
// value and item passes before the user may accept it. Nothing here touches a file.
namespace ombrel_lib::exchange {

namespace json = tavix_core::json;

// How deep a suggestion file may nest its arrays and objects. Item bodies travel back to the page through
// the recursive JSON writer, which stays far from the stack's end at this depth.
inline constexpr std::size_t SUGGESTION_NESTING_LIMIT = 512;

// The sender.
struct From {
    std::string app;  // "Brakel" or "Oskul"
    std::string version;

    bool operator==(const From&) const = default;
};

// The propellant a suggestion is for.
struct PropellantRef {
    std::string id;              // a "vmp_" id
    std::uint32_t revision = 0;  // the library revision the sender saw
    std::string name;

    bool operator==(const PropellantRef&) const = default;
};

// One suggested property value, in the unit it names.
struct SuggestedValue {
    std::string item_id;  // version 2 only
    std::string key;      // a key of the erosive field registry
    double value = 0;
    std::string unit;
    std::string provenance;
    std::string citation;
    std::string note;

    bool operator==(const SuggestedValue&) const = default;
};

// A suggestion file as read, before its envelope is checked.
struct RawSuggestion {
    std::string format;
    std::uint32_t version = 0;
    std::string id;
    From from;
    std::string created_utc;
    PropellantRef propellant;
    std::vector<SuggestedValue> values;  // version 1
    std::vector<json::Value> items;      // version 2: objects, read by name later
    std::string reason;
};

// Each record from an object by key or an array by position; unknown keys are passed over, a key given
// twice, null or a wrong type refused. The sender, the propellant and a value are written back to the page
// from the same fields (`json::to_value`).
void fields(auto& each, json::Of<From> auto& from) {
    each.record("From");
    each.optional("app", from.app, json::text_field);
    each.optional("version", from.version, json::text_field);
}

void fields(auto& each, json::Of<PropellantRef> auto& propellant) {
    each.record("PropellantRef");
    each.optional("id", propellant.id, json::text_field);
    each.optional("revision", propellant.revision, json::u32_field);
    each.optional("name", propellant.name, json::text_field);
}

void fields(auto& each, json::Of<SuggestedValue> auto& value) {
    each.record("SuggestedValue");
    each.optional("item_id", value.item_id, json::text_field, json::Skip::IfEmpty);
    each.required("key", value.key, json::text_field);
    each.required("value", value.value, json::f64_field);
    each.optional("unit", value.unit, json::text_field);
    each.optional("provenance", value.provenance, json::text_field);
    each.optional("citation", value.citation, json::text_field);
    each.optional("note", value.note, json::text_field);
}

tavix_core::Result<RawSuggestion> read_raw_suggestion(const json::Node& node);

// Why a suggested value or item cannot be accepted: an agreed decline code and one sentence.
struct Refusal {
    std::string code;
    std::string reason;

    bool operator==(const Refusal&) const = default;
};

// {"code", "reason"}, or null for none.
json::Value to_json(const std::optional<Refusal>& refusal);

// A suggested value against the registry's fields; nothing when it may be accepted.
std::optional<Refusal> check_value(std::span<const tavix_eb::fields::FieldDef> fields, const SuggestedValue& value);
// A version-2 item of any kind but "value", for the suggestion's propellant.
std::optional<Refusal> check_item(std::string_view kind, const json::Value& item, std::string_view propellant_id);
// A burn-rate law {a_mm_s, n, p_ref_Pa}; `subject` begins each reason ("The law").
std::optional<Refusal> check_law(const json::Value& law, std::string_view subject);

// The title the page shows for an item.
std::string item_label(std::string_view kind, const json::Value& item);
// The member `key` of an object when it is a string, else the empty text.
std::string text_of(const json::Value& object, std::string_view key);
// 1 to 40 characters, each an ASCII letter, digit, "-" or "_".
bool plain_id(std::string_view text);
// The distinct batch ids of a list of batch objects, sorted; anything else names none.
std::vector<std::string> batch_ids(const json::Value& batches);

}  // namespace ombrel_lib::exchange
