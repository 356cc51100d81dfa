#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/exchange/suggestion.hpp"
#include "app/platform/library.hpp"
#include "tavix_eb/fields.hpp"

// The inbox: the suggestions waiting in Documents/Velmora/Inbox/Ombrel, each value and item judged, and
// the files that cannot be taken with the reason in words. Listing reads and never writes.
namespace ombrel_lib::exchange {

// A suggested value with its label and verdict.
struct CheckedValue {
    SuggestedValue value;
    std::string label;  // the registry field's label, or the key when the registry has no such field
    std::optional<Refusal> refused;
};

// A version-2 item of any kind but "value".
struct CheckedItem {
    std::string item_id;
    std::string kind;        // empty when the item's kind is not a string
    std::string provenance;  // empty when the item's provenance is not a string
    std::string label;
    json::Value body;  // the item exactly as the file gave it
    std::optional<Refusal> refused;
};

struct Suggestion {
    std::string id;
    std::uint32_t version = 0;
    From from;
    std::string created_utc;
    PropellantRef propellant;
    std::string reason;
    std::vector<CheckedValue> values;
    std::vector<CheckedItem> items;  // version 2 only
};

// A file of the inbox that is not a suggestion this program can take.
struct Unreadable {
    std::string file;  // its name, bytes that are not UTF-8 as U+FFFD
    std::string error;
};

struct InboxState {
    std::vector<Suggestion> suggestions;  // in file-name order
    std::vector<Unreadable> unreadable;   // in file-name order
};

// The names of the regular files and the links of the inbox folder, sorted by their bytes; none when the
// folder cannot be listed. A link is never followed: reading it fails with a text naming it.
std::vector<std::string> read_inbox(const library::SharedFolder& folder);

// One file's text, named `stem` without its extension, judged against the registry's fields: the
// suggestion, or why the file cannot be taken.
tavix_core::Result<Suggestion> parse_suggestion(std::string_view text, std::string_view stem,
                                                const tavix_eb::fields::FieldRegistry& registry);

// The inbox under `documents`/Velmora, judged against the shared field registry there or, when that
// cannot be read or does not parse, the built-in one. A link at Inbox or Inbox/Ombrel is refused with a
// text naming it.
tavix_core::Result<InboxState> list_inbox(const std::filesystem::path& documents);

// Keys in declaration order; a value's "item_id" only when it has one.
json::Value to_json(const CheckedValue& value);
json::Value to_json(const CheckedItem& item);
json::Value to_json(const Suggestion& suggestion);
json::Value to_json(const InboxState& state);

}  // namespace ombrel_lib::exchange
