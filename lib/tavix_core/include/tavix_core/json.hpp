#pragma once
#include <cmath>
#include <string>
#include <string_view>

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

// A double, or null when it is not finite.
inline Value number(double value) {
    return std::isfinite(value) ? Value(value) : Value(nullptr);
}

}  // namespace tavix_core::json
