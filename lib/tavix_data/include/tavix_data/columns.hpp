#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Fixed-column text as the compiled-in data files and the QORCODED file lay it out.
//
// A line ends at a line feed, and a carriage return just before it belongs to the line end; the
// last line needs no line feed, and nothing after a final line feed is a line. Lines are numbered
// from 1.
namespace tavix_data {

// Walks the lines of a text once, in order, without copying: each line is a view into the text.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    // The next line, or nothing at the end of the text.
    std::optional<std::string_view> next();
    // The number of the line `next` returned last; 0 before the first.
    std::uint32_t line_number() const { return line_number_; }

private:
    std::string_view rest_;
    std::uint32_t line_number_ = 0;
};

// All the lines at once.
std::vector<std::string_view> split_lines(std::string_view text);

// The bytes of columns first_col..last_col (counted in bytes from 1) as they stand in the line: cut
// short where the line ends, empty when the range starts beyond it or when either end of the range
// falls inside a multi-byte UTF-8 character.
std::string_view raw_field(std::string_view line, std::size_t first_col, std::size_t last_col);

// raw_field trimmed of white space at both ends: the form every reader uses a field in.
std::string_view field(std::string_view line, std::size_t first_col, std::size_t last_col);

}  // namespace tavix_data
