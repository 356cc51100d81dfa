#include "tavix_core/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <memory>

#include "tavix_core/text.hpp"

using namespace std::string_view_literals;

namespace tavix_core::json {
namespace {

void write_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null"sv;
        return;
    }
    std::array<char, 32> buffer;  // to_chars writes what is read of it
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const std::string_view digits(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    out.append(digits);
    // A whole double keeps a ".0" so that it reads back as a floating-point number, not an integer:
    // files compare 1 and 1.0 as different values.
    if (std::none_of(digits.begin(), digits.end(), [](char c) { return c == '.' || c == 'e'; })) out += ".0"sv;
}

// The bytes a string literal cannot hold as they are: control characters, the quote, the backslash,
// and the bytes of multi-byte sequences, which are checked before they are copied.
constexpr std::array<bool, 256> NOT_PLAIN = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    return table;
}();

// The text between a string literal's quotes.
void write_escaped(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    std::size_t at = 0;
    while (at < text.size()) {
        // Bytes that stand for themselves go in as one run.
        const auto plain_end = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                            [](char c) { return NOT_PLAIN[static_cast<unsigned char>(c)]; });
        const auto plain = static_cast<std::size_t>(plain_end - text.begin());
        out.append(text.data() + at, plain - at);
        at = plain;
        if (at == text.size()) break;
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
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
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
}

void write_quoted(std::string& out, std::string_view text) {
    out += '"';
    write_escaped(out, text);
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
        case Value::value_t::binary:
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
        case Value::value_t::array:
        case Value::value_t::object: {
            // An object's members as an array's items, each after its key.
            const bool keyed = value.is_object();
            const char open = keyed ? '{' : '[';
            const char close = keyed ? '}' : ']';
            out += open;
            if (value.empty()) {
                out += close;
                break;
            }
            bool first = true;
            for (const auto& member : value.items()) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                if (keyed) {
                    write_quoted(out, member.key());
                    out += indent < 0 ? ":" : ": ";
                }
                write(out, member.value(), indent, depth + 1);
            }
            newline(depth);
            out += close;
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
    return sorted_keys(Value(value));
}

Value sorted_keys(Value&& value) {
    // An explicit stack rather than recursion, as for any value the parser's depth limit lets through.
    std::vector<Value*> pending{&value};
    while (!pending.empty()) {
        Value& at = *pending.back();
        pending.pop_back();
        if (at.is_array()) {
            for (auto& item : at.get_ref<Value::array_t&>()) pending.push_back(&item);
        } else if (at.is_object()) {
            // std::string compares as memcmp does: by the keys' bytes, each taken unsigned.
            auto& members = at.get_ref<Value::object_t&>();
            members.sort_by_key();
            for (auto& member : members) pending.push_back(&member.second);
        }
    }
    return std::move(value);
}

Writer& Writer::number(double value) {
    out_.number_float(value, {});
    return *this;
}

Writer& Writer::texts(const std::vector<std::string>& texts) {
    begin_array();
    for (const std::string& text : texts) this->text(text);
    return end_array();
}

std::string quote(std::string_view text) {
    std::string out;
    write_quoted(out, text);
    return out;
}

}  // namespace tavix_core::json

namespace tavix_core::json {

std::string describe(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
            return "unit value";
        case Value::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return "integer `" + dump(value) + "`";
        case Value::value_t::number_float:
            return "floating point `" + dump(value) + "`";
        case Value::value_t::string:
            return "string " + quote(value.get_ref<const std::string&>());
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        case Value::value_t::binary:
        case Value::value_t::discarded:
            break;
    }
    return "unit value";
}

}  // namespace tavix_core::json

namespace tavix_core::json {
namespace {

using Members = Value::object_t;

// An object's members by position.
Members::Container& members_of(Value& object) {
    return object.get_ref<Members&>();
}
const Members::Container& members_of(const Value& object) {
    return object.get_ref<const Members&>();
}

// The longest excerpt of the text a syntax error quotes.
constexpr std::size_t EXCERPT_BYTES = 40;

// Hands nlohmann's lexer the text byte by byte and notes how far it has read, so each parsed value
// can be given the offset of its last byte.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        *furthest_ = ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// One open array or object.
struct Frame {
    Value* value = nullptr;
    Layout* layout = nullptr;
    bool object = false;
    std::size_t written = 0;  // members the text gave so far, repeats included
    // The member whose value comes next; for a repeated key, the value is read into `scratch` and swapped in.
    std::size_t member = 0;
    std::optional<Layout::Repeat> repeat;
    std::unique_ptr<std::pair<Value, Layout>> scratch;
};

// nlohmann's messages begin with "[json.exception.parse_error.101] parse error at line 1, column 9: ";
// the reader's own words follow, then the text it had read of the token, which is cut to its end.
std::string syntax_text(const std::string& message) {
    std::string text = message;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    if (text.rfind("parse error", 0) == 0) {
        const auto colon = text.find(": ");
        if (colon != std::string::npos) text.erase(0, colon + 2);
    }
    constexpr std::string_view last_read = "last read: '";
    const auto excerpt = text.find(last_read);
    if (excerpt != std::string::npos) {
        const std::size_t from = excerpt + last_read.size();
        // The excerpt ends at "'; expected ..." or at the message's last quote.
        std::size_t to = text.find("'; ", from);
        if (to == std::string::npos) to = text.back() == '\'' ? text.size() - 1 : text.size();
        if (to > from + EXCERPT_BYTES) {
            std::size_t cut = to - EXCERPT_BYTES;
            while (cut < to && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
            text.replace(from, cut - from, "\xE2\x80\xA6");
        }
    }
    return text;
}

class Builder {
public:
    Builder(Document& document, std::string_view text, const char* const& furthest, ParseLimits limits)
        : document_(document), text_(text), furthest_(furthest), max_depth_(limits.max_depth), places_(limits.places) {}

    bool null() { return scalar(Value(nullptr)); }
    bool boolean(bool value) { return scalar(Value(value)); }
    bool number_integer(Value::number_integer_t value) { return number(Value(value)); }
    bool number_unsigned(Value::number_unsigned_t value) { return number(Value(value)); }
    bool number_float(Value::number_float_t value, const std::string&) { return number(Value(value)); }
    bool string(std::string& value) { return scalar(Value(std::move(value))); }
    bool binary(Value::binary_t&) { return scalar(Value(nullptr)); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& key) {
        Frame& frame = open_.back();
        auto& members = frame.value->get_ref<Members&>();
        const std::size_t key_end = last_read();
        // The key is moved into the object only when it is new there; a repeated key stays to be reported.
        const auto [found, added] = members.emplace(std::move(key), nullptr);
        if (!added) {
            frame.repeat =
                Layout::Repeat{static_cast<std::size_t>(found - members.begin()), frame.written, Value(), Layout()};
            frame.scratch = std::make_unique<std::pair<Value, Layout>>();
            frame.scratch->second.key_end = key_end;
            document_.repeated_keys.emplace_back(pointer(), key);
        } else {
            if (places_) frame.layout->items.emplace_back().key_end = key_end;
            frame.member = members.size() - 1;
        }
        ++frame.written;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // The place is the last byte the lexer took; an empty text has none.
        const std::string where = furthest_ == text_.data() ? " at line 1 column 0" : document_.where(last_read());
        return stop(syntax_text(error.what()) + where);
    }

    // Why the parse stopped, once it has.
    std::optional<Error>& error() { return error_; }

private:
    // The offset of the last byte the lexer took.
    std::size_t last_read() const {
        const auto read = static_cast<std::size_t>(furthest_ - text_.data());
        return read == 0 ? 0 : read - 1;
    }
    // A number is known only once the byte after it was read; that byte is not part of it, unless the
    // text ended with the number.
    bool number(Value value) {
        std::size_t end = last_read();
        const char last = text_.empty() ? '\0' : text_[end];
        if (!(last >= '0' && last <= '9') && end > 0) --end;
        return place(std::move(value), end);
    }

    bool scalar(Value value) { return place(std::move(value), last_read()); }

    // Ends the parse with the fault `text` at the last byte read.
    bool stop(std::string text) {
        error_.emplace(std::move(text));
        error_->at = last_read();
        return false;
    }

    bool place(Value value, std::size_t end) {
        auto [slot, layout] = next_slot();
        *slot = std::move(value);
        layout->end = end;
        completed();
        return true;
    }

    bool open(bool object) {
        if (open_.size() >= max_depth_) return stop("recursion limit exceeded" + document_.where(last_read()));
        auto [slot, layout] = next_slot();
        *slot = object ? Value::object() : Value::array();
        Frame frame;
        frame.value = slot;
        frame.layout = layout;
        frame.object = object;
        open_.push_back(std::move(frame));
        return true;
    }

    bool close() {
        Frame& frame = open_.back();
        frame.layout->end = last_read();
        // A vector that grew by doubling keeps up to twice the room it needs; at 10^5 records that spare room
        // was a fifth of all the memory a file took. What is given back here serves the next values read.
        if (frame.object) {
            members_of(*frame.value).shrink_to_fit();
        } else {
            frame.value->get_ref<Value::array_t&>().shrink_to_fit();
        }
        frame.layout->items.shrink_to_fit();
        open_.pop_back();
        completed();
        return true;
    }

    // Where the next value goes: the top, the end of an array, or the member whose key was just read.
    // Without places every value is given the same spare layout, which nothing keeps.
    std::pair<Value*, Layout*> next_slot() {
        if (open_.empty()) return {&document_.value, places_ ? &document_.layout : &spare_};
        Frame& frame = open_.back();
        if (!frame.object) {
            auto& items = frame.value->get_ref<Value::array_t&>();
            items.emplace_back();
            if (!places_) return {&items.back(), &spare_};
            frame.layout->items.emplace_back();
            return {&items.back(), &frame.layout->items.back()};
        }
        if (frame.repeat) return {&frame.scratch->first, &frame.scratch->second};
        auto& members = members_of(*frame.value);
        return {&members[frame.member].second, places_ ? &frame.layout->items[frame.member] : &spare_};
    }

    // A value is whole: a repeated key's value now takes the first one's place.
    void completed() {
        if (open_.empty() || !open_.back().repeat) return;
        Frame& frame = open_.back();
        Layout::Repeat repeat = std::move(*frame.repeat);
        frame.repeat.reset();
        auto& members = members_of(*frame.value);
        repeat.earlier = std::exchange(members[repeat.member].second, std::move(frame.scratch->first));
        if (places_) {
            repeat.earlier_layout = std::exchange(frame.layout->items[repeat.member], std::move(frame.scratch->second));
            frame.layout->repeats.push_back(std::move(repeat));
        }
        frame.scratch.reset();
    }

    // The JSON pointer of the innermost open object.
    std::string pointer() const {
        std::string result;
        for (std::size_t level = 1; level < open_.size(); ++level) {
            const Frame& parent = open_[level - 1];
            if (parent.object) {
                const auto& members = members_of(*parent.value);
                const std::size_t member = parent.repeat ? parent.repeat->member : parent.member;
                result = member_pointer(result, members[member].first);
            } else {
                result += "/" + std::to_string(parent.value->size() - 1);
            }
        }
        return result;
    }

    Document& document_;
    std::string_view text_;
    const char* const& furthest_;
    std::size_t max_depth_;
    bool places_;
    std::optional<Error> error_;
    Layout spare_;
    std::vector<Frame> open_;
};

}  // namespace

std::optional<std::size_t> Node::end() const {
    if (layout_ == nullptr) return std::nullopt;
    return layout_->end;
}

Node Node::item(std::size_t index) const {
    const Value& item = (*value_)[index];
    if (layout_ == nullptr || index >= layout_->items.size()) return Node(item);
    return Node(item, layout_->items[index]);
}

std::vector<Node::Member> Node::members() const {
    std::vector<Member> members;
    if (!value_->is_object()) return members;
    const auto& object = members_of(*value_);
    const auto member = [](std::string_view key, const Value& value, const Layout* layout, bool repeat) {
        if (layout == nullptr) return Member{key, Node(value), repeat, std::nullopt};
        return Member{key, Node(value, *layout), repeat, layout->key_end};
    };
    const auto layout_of = [&](std::size_t index) -> const Layout* {
        return layout_ != nullptr && index < layout_->items.size() ? &layout_->items[index] : nullptr;
    };
    members.reserve(object.size());
    if (layout_ == nullptr || layout_->repeats.empty()) {
        for (std::size_t index = 0; index < object.size(); ++index) {
            members.push_back(member(object[index].first, object[index].second, layout_of(index), false));
        }
        return members;
    }
    // Interleave the repeats at their places in the text. Each occurrence of a key carries the value the
    // next repeat of it replaced; the last one carries the object's own.
    const auto& repeats = layout_->repeats;
    const auto occurrence = [&](std::size_t index, std::size_t first_later_repeat, bool repeat) {
        const auto replaced_by =
            std::find_if(repeats.begin() + static_cast<std::ptrdiff_t>(first_later_repeat), repeats.end(),
                         [&](const Layout::Repeat& later) { return later.member == index; });
        if (replaced_by == repeats.end()) {
            return member(object[index].first, object[index].second, layout_of(index), repeat);
        }
        return member(object[index].first, replaced_by->earlier, &replaced_by->earlier_layout, repeat);
    };
    std::size_t next_member = 0;
    std::size_t next_repeat = 0;
    for (std::size_t written = 0; next_member < object.size() || next_repeat < repeats.size(); ++written) {
        if (next_repeat < repeats.size() && repeats[next_repeat].ordinal == written) {
            const std::size_t index = repeats[next_repeat++].member;
            members.push_back(occurrence(index, next_repeat, true));
        } else {
            members.push_back(occurrence(next_member++, 0, false));
        }
    }
    return members;
}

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

Position Document::position(std::size_t offset) const {
    if (line_starts.empty()) return Position{1, offset + 1};
    const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    const auto line = static_cast<std::size_t>(after - line_starts.begin());
    return Position{line, offset - *(after - 1) + 1};
}

std::string Document::where(std::size_t offset) const {
    const Position at = position(offset);
    return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

std::optional<std::string> Document::repeated_key(std::string_view pointer) const {
    for (const auto& [object, key] : repeated_keys) {
        if (object == pointer) return key;
    }
    return std::nullopt;
}

Result<Document> parse_document(std::string_view text, ParseLimits limits) {
    Document document;
    if (limits.places) {
        document.line_starts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        document.line_starts.push_back(0);
        for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
            document.line_starts.push_back(at + 1);
        }
    }
    // nlohmann passes over a byte-order mark; JSON text does not begin with one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        Error error("a byte-order mark is not JSON" + document.where(0));
        error.at = 0;
        return error;
    }
    const char* furthest = text.data();
    Builder builder(document, text, furthest, limits);
    Value::sax_parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                     &builder);
    if (builder.error()) return std::move(*builder.error());
    return document;
}

}  // namespace tavix_core::json

namespace tavix_core::json {

void SortedWriter::newline(std::size_t level) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_) * level, ' ');
}

// What goes before a value: nothing after a key, the separator and the line before an array's element.
void SortedWriter::next_value() {
    if (std::exchange(after_key_, false) || open_.empty()) return;
    Level& level = open_.back();
    if (level.any) out_ += ',';
    level.any = true;
    newline(base_ + open_.size());
}

bool SortedWriter::null() {
    next_value();
    out_ += "null"sv;
    return true;
}

bool SortedWriter::boolean(bool value) {
    next_value();
    out_ += value ? "true"sv : "false"sv;
    return true;
}

bool SortedWriter::number_integer(Value::number_integer_t value) {
    next_value();
    out_ += std::to_string(value);
    return true;
}

bool SortedWriter::number_unsigned(Value::number_unsigned_t value) {
    next_value();
    out_ += std::to_string(value);
    return true;
}

bool SortedWriter::number_float(Value::number_float_t value, const std::string&) {
    next_value();
    write_number(out_, value);
    return true;
}

bool SortedWriter::text(std::string_view value) {
    next_value();
    write_quoted(out_, value);
    return true;
}

bool SortedWriter::open(bool object) {
    next_value();
    out_ += object ? '{' : '[';
    open_.push_back(Level{object, false, {}});
    return true;
}

bool SortedWriter::close(char bracket) {
    const bool any = open_.back().any;
    open_.pop_back();
    if (any) newline(base_ + open_.size());
    out_ += bracket;
    return true;
}

bool SortedWriter::key(std::string& key) {
    Level& level = open_.back();
    if (level.any && !(level.last_key < key)) return false;
    level.last_key = key;
    member(key);
    return true;
}

void SortedWriter::member(std::string_view key) {
    const bool separated = std::exchange(open_.back().any, true);
    if (indent_ < 0) {
        // Compact text: the separator goes in with the opening quote, the closing quote with the colon.
        out_ += separated ? ",\""sv : "\""sv;
        write_escaped(out_, key);
        out_ += "\":"sv;
    } else {
        if (separated) out_ += ',';
        newline(base_ + open_.size());
        write_quoted(out_, key);
        out_ += ": "sv;
    }
    after_key_ = true;
}

void SortedWriter::value(const Value& value) {
    next_value();
    write(out_, value, indent_, static_cast<int>(base_ + open_.size()));
}

void SortedWriter::written(std::string_view text) {
    next_value();
    out_ += text;
}

}  // namespace tavix_core::json
