#include "tavix_core/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "tavix_core/text.hpp"

namespace tavix_core::json {
namespace {

void write_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const std::string_view digits(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    out.append(digits);
    // A whole double keeps a ".0" so that it reads back as a floating-point number, not an integer:
    // files compare 1 and 1.0 as different values.
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_quoted(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // Copy a well-formed sequence whole; a broken one becomes the replacement character.
            std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            const std::string_view sequence = length ? text.substr(at, length) : std::string_view{};
            if (length && sequence.size() == length && text::valid_utf8(sequence)) {
                out.append(sequence);
                at += length;
            } else {
                out += "\xEF\xBF\xBD";
                ++at;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++at;
    }
    out += '"';
}

void write(std::string& out, const Value& value, int indent, int depth) {
    const auto newline = [&](int level) {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            out += "null";
            break;
        case Value::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Value::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            break;
        case Value::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            break;
        case Value::value_t::number_float:
            write_number(out, value.get<double>());
            break;
        case Value::value_t::string:
            write_quoted(out, value.get_ref<const std::string&>());
            break;
        case Value::value_t::binary:
            out += "null";
            break;
        case Value::value_t::array: {
            if (value.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                write(out, item, indent, depth + 1);
            }
            newline(depth);
            out += ']';
            break;
        }
        case Value::value_t::object: {
            if (value.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                write_quoted(out, key);
                out += indent < 0 ? ":" : ": ";
                write(out, item, indent, depth + 1);
            }
            newline(depth);
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string dump(const Value& value) {
    std::string out;
    write(out, value, -1, 0);
    return out;
}

std::string dump_pretty(const Value& value) {
    std::string out;
    write(out, value, 2, 0);
    return out;
}

Value sorted_keys(const Value& value) {
    // nlohmann::json keeps its objects in a std::map, whose order is that of the keys' bytes.
    return Value(nlohmann::json(value));
}

std::string quote(std::string_view text) {
    std::string out;
    write_quoted(out, text);
    return out;
}

}  // namespace tavix_core::json

namespace tavix_core::json {
namespace {

// One open object or array while parsing, and how its children are named in a JSON pointer.
struct OpenContainer {
    bool object = false;
    std::string pointer;
    std::size_t next_index = 0;
    std::string last_key;
    std::unordered_set<std::string> keys;
};

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the reader's own words follow.
std::string without_exception_tag(std::string message) {
    if (!message.empty() && message.front() == '[') {
        const auto close = message.find("] ");
        if (close != std::string::npos) message.erase(0, close + 2);
    }
    return message;
}

}  // namespace

std::string member_pointer(std::string_view pointer, std::string_view key) {
    std::string result(pointer);
    result += '/';
    for (const char c : key) {
        if (c == '~')
            result += "~0";
        else if (c == '/')
            result += "~1";
        else
            result += c;
    }
    return result;
}

std::optional<std::string> Document::repeated_key(std::string_view pointer) const {
    for (const auto& [object, key] : repeated_keys) {
        if (object == pointer) return key;
    }
    return std::nullopt;
}

Document parse_document(std::string_view text) {
    Document document;
    std::vector<OpenContainer> open;
    const auto child_pointer = [&]() -> std::string {
        if (open.empty()) return "";
        auto& parent = open.back();
        if (parent.object) return member_pointer(parent.pointer, parent.last_key);
        return parent.pointer + "/" + std::to_string(parent.next_index++);
    };
    const Value::parser_callback_t track = [&](int, Value::parse_event_t event, Value& parsed) {
        switch (event) {
            case Value::parse_event_t::object_start:
            case Value::parse_event_t::array_start: {
                OpenContainer container;
                container.object = event == Value::parse_event_t::object_start;
                container.pointer = child_pointer();
                open.push_back(std::move(container));
                break;
            }
            case Value::parse_event_t::key: {
                auto& object = open.back();
                object.last_key = parsed.get<std::string>();
                if (!object.keys.insert(object.last_key).second) {
                    document.repeated_keys.emplace_back(object.pointer, object.last_key);
                }
                break;
            }
            case Value::parse_event_t::value:
                if (!open.empty() && !open.back().object) ++open.back().next_index;
                break;
            case Value::parse_event_t::object_end:
            case Value::parse_event_t::array_end:
                open.pop_back();
                break;
        }
        return true;
    };
    try {
        document.value = Value::parse(text.begin(), text.end(), track);
    } catch (const nlohmann::json::exception& error) {
        throw ReadError(without_exception_tag(error.what()));
    }
    return document;
}

}  // namespace tavix_core::json
