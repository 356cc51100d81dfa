#pragma once
#include <cmath>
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

// Text that is not JSON, or JSON without the shape its reader expects.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parsed text with every place where one object gave the same key twice. The value keeps the
// later of the two; a reader of a record refuses such an object, a reader of a map accepts it.
struct Document {
    Value value;
    std::vector<std::pair<std::string, std::string>> repeated_keys;  // (JSON pointer of the object, key)

    // The first key given twice in the object at `pointer` ("" for the top, "/3/formula" below it).
    std::optional<std::string> repeated_key(std::string_view pointer) const;
};

// The JSON pointer of the member `key` of the object at `pointer`: "/3/items" for "/3" and "items".
std::string member_pointer(std::string_view pointer, std::string_view key);

// Parses JSON text; a syntax error is a ReadError naming its line and column.
Document parse_document(std::string_view text);

// A copy whose objects, at every depth, list their keys in ascending byte order: the form in which values
// the program holds without a record of their own (settings, recipe documents) are kept and written.
Value sorted_keys(const Value& value);

// A double, or null when it is not finite.
inline Value number(double value) {
    return std::isfinite(value) ? Value(value) : Value(nullptr);
}

}  // namespace tavix_core::json
