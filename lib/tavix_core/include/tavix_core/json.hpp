#pragma once
#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// JSON as every record crosses the page boundary: keys in the order they were added, doubles as the
// shortest text that reads back as the same double (a whole one with ".0", as 12.0), integers as
// integers, non-finite numbers as null.
namespace tavix_core::json {

using Value = nlohmann::ordered_json;

// Without any white space.
std::string dump(const Value& value);
// Two-space indentation, "key": value, one member per line.
std::string dump_pretty(const Value& value);
// A JSON string literal with the usual escapes; bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);

// A value as the readers' messages name what they found: "unit value" (null), "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& value);

// Text that is not JSON, or JSON without the shape its reader expects.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the parts of a parsed text stand, as byte offsets into it. It mirrors its value: `items` are an
// array's elements or an object's members in the value's order.
struct Layout {
    struct Repeat;

    std::size_t end = 0;      // the value's last byte: closing quote, last digit, closing bracket or brace
    std::size_t key_end = 0;  // an object's member: the closing quote of its key
    std::vector<Layout> items;
    // Objects only: each key given again, in the order of the text.
    std::vector<Repeat> repeats;
};

// A key met a second (or later) time in one object. The object keeps the later value in the first
// key's place; what stood there before is kept here.
struct Layout::Repeat {
    std::size_t member = 0;   // the member of the object it repeats
    std::size_t ordinal = 0;  // how many members the text gave in this object before it
    Value earlier;            // the value it replaced
    Layout earlier_layout;
};

// A line and a byte column, both from 1.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

// A value, and where it stood when it came from text. A value built in the program, or received
// already parsed, has no layout: it reads the same, and its faults carry no place.
class Node {
public:
    Node(const Value& value) noexcept : value_(&value) {}  // NOLINT: any value reads as a node
    Node(const Value& value, const Layout& layout) noexcept : value_(&value), layout_(&layout) {}

    const Value& value() const { return *value_; }
    // The offset of the value's last byte in its text.
    std::optional<std::size_t> end() const;
    // An element of an array.
    Node item(std::size_t index) const;

    struct Member;
    // An object's members as the text gave them: a repeated key again at its own place, and the first
    // occurrence of a key with the value it had there. Without text: the members in order.
    std::vector<Member> members() const;

private:
    const Value* value_;
    const Layout* layout_ = nullptr;
};

struct Node::Member {
    std::string_view key;
    Node value;
    bool repeat = false;                 // the key was given before in this object
    std::optional<std::size_t> key_end;  // the key's closing quote, when read from text
};

// How deep parsing may nest arrays and objects. Recursive work on a value (copying, writing, sorting
// raw members) stays far from the stack's end below this depth.
struct ParseLimits {
    std::size_t max_depth = 256;
};

// A parsed text with every place where one object gave the same key twice. The value keeps the
// later of the two; a reader of a record refuses such an object, a reader of a map accepts it.
struct Document {
    Value value;
    Layout layout;
    std::vector<std::pair<std::string, std::string>> repeated_keys;  // (JSON pointer of the object, key)
    std::vector<std::size_t> line_starts;                            // the offset where each line begins

    // The top value with its layout, for the record readers.
    Node root() const { return Node(value, layout); }
    // The line and column of a byte offset.
    Position position(std::size_t offset) const;
    // " at line L column C" for a byte offset, the ending of every fault text about this document.
    std::string where(std::size_t offset) const;
    // The first key given twice in the object at `pointer` ("" for the top, "/3/formula" below it).
    std::optional<std::string> repeated_key(std::string_view pointer) const;
};

// The JSON pointer of the member `key` of the object at `pointer`: "/3/items" for "/3" and "items".
std::string member_pointer(std::string_view pointer, std::string_view key);

// Parses JSON text: one value, with space, tab, line feed or carriage return around it and nothing
// else. A syntax error, a byte-order mark or nesting deeper than the limit is a ReadError whose text
// ends " at line L column C".
Document parse_document(std::string_view text, ParseLimits limits = {});

// A copy whose objects, at every depth, list their keys in ascending byte order: the form in which values
// the program holds without a record of their own (settings, recipe documents) are kept and written.
Value sorted_keys(const Value& value);

// A double, or null when it is not finite.
inline Value number(double value) {
    return std::isfinite(value) ? Value(value) : Value(nullptr);
}

}  // namespace tavix_core::json
