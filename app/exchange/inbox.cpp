#include "app/exchange/inbox.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "app/platform/library.hpp"
#include "app/platform/links.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::exchange {
namespace {

using tavix_eb::fields::FieldDef;
using tavix_eb::fields::FieldRegistry;

constexpr std::string_view SUGGESTION_FORMAT = "velmora.inbox-suggestion";

// The extension after the last ".", when the name has one that is not its first character.
std::optional<std::string_view> extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool json_extension(std::string_view name) {
    const auto ext = extension(name);
    return ext && tavix_core::text::equal_ignoring_ascii_case(*ext, "json");
}

CheckedValue checked(SuggestedValue value, const FieldRegistry& registry) {
    const auto field = std::find_if(registry.fields.begin(), registry.fields.end(),
                                    [&](const FieldDef& f) { return f.key == value.key; });
    CheckedValue result;
    result.label = field != registry.fields.end() ? field->label : value.key;
    result.refused = check_value(registry.fields, value);
    result.value = std::move(value);
    return result;
}

// The nodes of the suggestion's items, with their places in the text, so a value item's repeated key is
// seen. `root` has been read as a suggestion already.
std::vector<json::Node> item_nodes(const json::Node& root) {
    std::vector<json::Node> nodes;
    std::optional<json::Node> items;
    if (root.value().is_object()) {
        for (const auto& member : root.members()) {
            if (member.key == "items") items = member.value;
        }
    } else if (root.value().size() > 7) {
        items = root.item(7);
    }
    if (items) {
        for (std::size_t index = 0; index < items->value().size(); ++index) nodes.push_back(items->item(index));
    }
    return nodes;
}

}  // namespace

std::vector<std::string> read_inbox(const library::SharedFolder& folder) {
    std::vector<std::string> names;
    for (auto& item : folder.list()) {
        using Kind = library::SharedFolder::Kind;
        if (item.kind == Kind::File || item.kind == Kind::Link) names.push_back(std::move(item.name));
    }
    std::stable_sort(names.begin(), names.end());
    return names;
}

tavix_core::Result<Suggestion> parse_suggestion(std::string_view text, std::string_view stem,
                                                const FieldRegistry& registry) {
    auto parsed = json::parse_document(text, {.max_depth = SUGGESTION_NESTING_LIMIT});
    if (!parsed) return tavix_core::fail(fmt::format("Not a suggestion: {}", parsed.error().message));
    const json::Document& document = *parsed;
    auto read = read_raw_suggestion(document.root());
    if (!read) {
        const auto placed = json::placed(std::move(read).error(), document.root());
        return tavix_core::fail(fmt::format("Not a suggestion: {}{}", placed.message, document.where(*placed.at)));
    }
    auto& raw = *read;
    if (raw.format != SUGGESTION_FORMAT) {
        return tavix_core::fail(fmt::format("Format is \"{}\", not \"{}\".", raw.format, SUGGESTION_FORMAT));
    }
    if (raw.version != 1 && raw.version != 2) {
        return tavix_core::fail(
            fmt::format("Version {} of the suggestion format; this Ombrel reads versions 1 and 2.", raw.version));
    }
    if (!safe_id(raw.id))
        return tavix_core::fail(fmt::format("The id \"{}\" is not one Ombrel can use as a file name.", raw.id));
    if (stem != raw.id)
        return tavix_core::fail(fmt::format("The file is named {} but carries the id {}.", stem, raw.id));

    Suggestion suggestion;
    if (raw.version == 1) {
        if (raw.values.empty()) return tavix_core::fail("It suggests no values.");
        for (auto& value : raw.values) suggestion.values.push_back(checked(std::move(value), registry));
    } else {
        if (raw.from.app != "Brakel" && raw.from.app != "Oskul") {
            return tavix_core::fail(
                fmt::format("It is from \"{}\"; Ombrel takes suggestions from Brakel and Oskul.", raw.from.app));
        }
        if (raw.items.empty()) return tavix_core::fail("It suggests nothing: its items list is empty.");
        const auto nodes = item_nodes(document.root());
        std::set<std::string, std::less<>> seen;
        for (std::size_t index = 0; index < raw.items.size(); ++index) {
            auto& item = raw.items[index];
            const std::string item_id = text_of(item, "item_id");
            if (!plain_id(item_id) || !seen.insert(item_id).second) {
                return tavix_core::fail(fmt::format("An item id \"{}\" is missing, repeated or not plain.", item_id));
            }
            const std::string kind = text_of(item, "kind");
            if (kind == "value") {
                // Read from the text's node so a key given twice is seen; the fault is told without its place.
                auto value = index < nodes.size() ? json::read_record<SuggestedValue>(nodes[index])
                                                  : json::read_record<SuggestedValue>(item);
                if (!value) {
                    return tavix_core::fail(fmt::format("Item {} is not a value: {}", item_id, value.error().message));
                }
                auto& read_value = *value;
                read_value.item_id = item_id;
                suggestion.values.push_back(checked(std::move(read_value), registry));
                continue;
            }
            CheckedItem checked_item;
            checked_item.item_id = item_id;
            checked_item.kind = kind;
            checked_item.provenance = text_of(item, "provenance");
            checked_item.label = item_label(kind, item);
            checked_item.refused = check_item(kind, item, raw.propellant.id);
            checked_item.body = std::move(item);
            suggestion.items.push_back(std::move(checked_item));
        }
    }
    suggestion.id = std::move(raw.id);
    suggestion.version = raw.version;
    suggestion.from = std::move(raw.from);
    suggestion.created_utc = std::move(raw.created_utc);
    suggestion.propellant = std::move(raw.propellant);
    suggestion.reason = std::move(raw.reason);
    return suggestion;
}

tavix_core::Result<InboxState> list_inbox(const std::filesystem::path& documents) {
    auto fields = tavix_eb::fields::read_fields(documents / "Velmora");
    // A shared registry that does not parse is passed over without a word: the built-in one judges.
    const FieldRegistry registry = fields.registry ? std::move(*fields.registry) : tavix_eb::fields::builtin_registry();

    InboxState state;
    const std::string_view inbox_names[] = {"Inbox", "Ombrel"};
    auto opened = library::open_shared_folder(documents / "Velmora", inbox_names, false);
    if (!opened) {
        // A folder that is not there, or cannot be listed, holds no suggestions; a link is named.
        if (opened.error().code == ELOOP) return tavix_core::fail(std::move(opened.error().cause));
        return state;
    }
    const auto& inbox = *opened;
    for (const auto& name : read_inbox(inbox)) {
        if (!json_extension(name)) continue;
        const std::string file = library::display_text(name);
        const std::string stem = library::display_text(std::filesystem::path(name).replace_extension());
        // A link, to a file or anywhere else, is refused with a text that names it.
        auto bytes = inbox.read(name, false);
        if (!bytes) {
            state.unreadable.push_back(Unreadable{file, std::move(bytes.error().message)});
            continue;
        }
        const auto& text = *bytes;
        if (!tavix_core::text::valid_utf8(text)) {
            state.unreadable.push_back(Unreadable{file, "The file is not UTF-8 text."});
            continue;
        }
        auto parsed = parse_suggestion(text, stem, registry);
        if (!parsed) {
            state.unreadable.push_back(Unreadable{file, std::move(parsed.error().message)});
        } else {
            state.suggestions.push_back(std::move(*parsed));
        }
    }
    return state;
}

json::Value to_json(const CheckedValue& checked) {
    json::Value object = json::to_value(checked.value);
    object["label"] = checked.label;
    object["refused"] = to_json(checked.refused);
    return object;
}

json::Value to_json(const CheckedItem& item) {
    json::Value object = json::Value::object();
    object["item_id"] = item.item_id;
    object["kind"] = item.kind;
    object["provenance"] = item.provenance;
    object["label"] = item.label;
    object["body"] = item.body;
    object["refused"] = to_json(item.refused);
    return object;
}

json::Value to_json(const Suggestion& suggestion) {
    json::Value object = json::Value::object();
    object["id"] = suggestion.id;
    object["version"] = suggestion.version;
    object["from"] = json::to_value(suggestion.from);
    object["created_utc"] = suggestion.created_utc;
    object["propellant"] = json::to_value(suggestion.propellant);
    object["reason"] = suggestion.reason;
    json::Value values = json::Value::array();
    for (const auto& value : suggestion.values) values.push_back(to_json(value));
    object["values"] = std::move(values);
    json::Value items = json::Value::array();
    for (const auto& item : suggestion.items) items.push_back(to_json(item));
    object["items"] = std::move(items);
    return object;
}

json::Value to_json(const InboxState& state) {
    json::Value suggestions = json::Value::array();
    for (const auto& suggestion : state.suggestions) suggestions.push_back(to_json(suggestion));
    json::Value unreadable = json::Value::array();
    for (const auto& file : state.unreadable) {
        json::Value object = json::Value::object();
        object["file"] = file.file;
        object["error"] = file.error;
        unreadable.push_back(std::move(object));
    }
    json::Value object = json::Value::object();
    object["suggestions"] = std::move(suggestions);
    object["unreadable"] = std::move(unreadable);
    return object;
}

}  // namespace ombrel_lib::exchange
