#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// Fixed-column text as the compiled-in data files and the ingredient file are written.
namespace tavix_data::columns {

// The lines of `text`: cut at each line feed, a carriage return just before it dropped with it; the
// last line needs no line feed, and nothing after a final line feed is a line. Line n is at index n - 1.
std::vector<std::string_view> lines(std::string_view text);

// The bytes of columns `first_col` to `last_col` (counted in bytes from 1, both included), cut short
// where the line ends. Empty when the field starts beyond the line's end or when either of its ends
// falls inside a multi-byte character. Not trimmed: callers trim with text::trim before use.
std::string_view field(std::string_view line, std::size_t first_col, std::size_t last_col);

// A number in the usual notation: optional sign, digits with an optional decimal point, optional
// exponent ("-776", ".1032", "1e5", "+2."). Nothing for any other text, "inf" and "nan" included.
std::optional<double> number(std::string_view text);

}  // namespace tavix_data::columns
