#include "tavix_data/columns.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tavix_data::columns {
namespace {

bool inside_character(std::string_view line, std::size_t at) {
    return at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A well-formed number too large or too small for a double reads as infinity or zero of its sign.
double beyond_range(std::string_view text) {
    const bool negative = text.front() == '-';
    const auto exponent_at = text.find_first_of("eE");
    const auto mantissa = text.substr(0, exponent_at);
    const auto point = std::min(mantissa.find('.'), mantissa.size());
    const auto first = mantissa.find_first_of("123456789");  // always found: zero is never out of range
    // The power of ten of the first significant digit: 0 for "5", 2 for "500", -3 for ".005".
    const auto lead =
        first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        auto digits = text.substr(exponent_at + 1);
        const bool exponent_negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{}) {
            exponent = std::numeric_limits<int>::max();
        }
        if (exponent_negative) exponent = -exponent;
    }
    const double size = lead + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -size : size;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        auto line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        result.push_back(line);
        start = end + 1;
    }
    return result;
}

std::string_view field(std::string_view line, std::size_t first_col, std::size_t last_col) {
    if (first_col == 0 || last_col < first_col) return {};
    const std::size_t begin = first_col - 1;
    if (begin >= line.size()) return {};
    const std::size_t end = last_col < line.size() ? last_col : line.size();
    if (inside_character(line, begin) || inside_character(line, end)) return {};
    return line.substr(begin, end - begin);
}

std::optional<double> number(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at])) ++at, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // from_chars takes no leading plus sign.
    const auto body = text.front() == '+' ? text.substr(1) : text;
    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec == std::errc::result_out_of_range) return beyond_range(body);
    return value;
}

}  // namespace tavix_data::columns
