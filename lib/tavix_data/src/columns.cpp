/*
 * Cuts text into lines and fixed-column fields without copying, so the text must outlive the views
 * taken from it. LineReader holds the unread rest and counts the lines it hands out; split_lines
 * drains one into a vector. Columns count bytes from 1, both ends included.
 */
#include "tavix_data/columns.hpp"

#include <algorithm>

#include "tavix_core/text.hpp"

namespace tavix_data {

std::optional<std::string_view> LineReader::next() {
    // A closing newline adds no empty line: "a\n" gives one line, "a\n\n" gives two.
    if (rest_.empty()) return std::nullopt;
    ++line_number_;
    const std::size_t feed = rest_.find('\n');
    if (feed == std::string_view::npos) {
        const std::string_view line = rest_;
        rest_ = {};
        return line;
    }
    std::size_t end = feed;
    if (end > 0 && rest_[end - 1] == '\r') --end;
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(feed + 1);
    return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    LineReader reader(text);
    while (const auto line = reader.next()) lines.push_back(*line);
    return lines;
}

namespace {

bool inside_character(std::string_view line, std::size_t at) {
    return at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
}

}  // namespace

std::string_view raw_field(std::string_view line, std::size_t first_col, std::size_t last_col) {
    const std::size_t begin = first_col - 1;
    // A short line shortens the field: columns 5-9 of a 7-byte line give columns 5-7.
    const std::size_t end = std::min(last_col, line.size());
    if (begin >= end) return {};
    // A field cut through a multi-byte UTF-8 character reads as empty.
    if (inside_character(line, begin) || inside_character(line, end)) return {};
    return line.substr(begin, end - begin);
}

std::string_view field(std::string_view line, std::size_t first_col, std::size_t last_col) {
    return tavix_core::text::trim(raw_field(line, first_col, last_col));
}

}  // namespace tavix_data
