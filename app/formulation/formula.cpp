#include "app/formulation/formula.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

bool capital(char c) {
    return c >= 'A' && c <= 'Z';
}
bool small(char c) {
    return c >= 'a' && c <= 'z';
}
bool count_character(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// The whole character that starts at `at`, so a message never shows half of a UTF-8 sequence.
std::string_view character_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 1;
    return text.substr(at, length);
}

// Digits with at most one point, which may stand first or last ("5.", ".5"); nothing for any other run.
// A count too large for a double reads as infinity and one too small as zero, so both are refused as counts.
std::optional<double> decimal(std::string_view run) {
    const auto points = std::count(run.begin(), run.end(), '.');
    if (points > 1 || run.size() == static_cast<std::size_t>(points)) return std::nullopt;
    std::string digits(run);
    if (digits.front() == '.') digits.insert(digits.begin(), '0');
    if (digits.back() == '.') digits.pop_back();
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        const bool large = digits.find_first_not_of("0.") < digits.find('.');
        return large ? HUGE_VAL : 0.0;
    }
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

tavix_core::Result<ElementCounts> parse_formula(std::string_view typed) {
    const std::string text = tavix_core::text::without_white_space(typed);
    if (text.empty()) return tavix_core::fail("Enter a formula, for example C6 H14 O6.");
    ElementCounts counts;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!capital(text[at])) {
            return tavix_core::fail(
                fmt::format("Unexpected '{}' in formula. Write element symbols like C, H, Cl, Al followed by a count.",
                            character_at(text, at)));
        }
        const std::size_t symbol_start = at++;
        if (at < text.size() && small(text[at])) ++at;
        const std::string_view symbol = std::string_view(text).substr(symbol_start, at - symbol_start);

        const std::size_t run_start = at;
        while (at < text.size() && count_character(text[at])) ++at;
        const std::string_view run = std::string_view(text).substr(run_start, at - run_start);
        double count = 1.0;
        if (!run.empty()) {
            const auto read = decimal(run);
            if (!read) return tavix_core::fail(fmt::format("Bad atom count '{}' after {}.", run, symbol));
            count = *read;
        }
        if (!(count > 0.0) || !std::isfinite(count))
            return tavix_core::fail(fmt::format("Atom count for {} must be above zero.", symbol));

        // Symbols are letters only, so the placeholder rows U1 to U5 can never be named here.
        const auto row = tavix_core::elements::lookup(symbol);
        if (!row) return tavix_core::fail(fmt::format("Unknown element '{}'.", symbol));
        auto same = std::find_if(counts.begin(), counts.end(), [&](const auto& pair) { return pair.first == *row; });
        if (same != counts.end()) {
            same->second += count;
            // Two counts near the largest double add up to infinity.
            if (!std::isfinite(same->second))
                return tavix_core::fail(fmt::format("Atom count for {} is too large.", symbol));
        } else {
            counts.emplace_back(*row, count);
        }
    }
    return counts;
}

std::string formula_text(std::span<const std::pair<std::size_t, double>> counts) {
    std::string text;
    for (const auto& [row, count] : counts) {
        if (!text.empty()) text += ' ';
        const std::string_view symbol = tavix_core::elements::row(row).symbol;
        text += symbol.front();
        text += tavix_core::text::lower_ascii(symbol.substr(1));
        if (count == 1.0) continue;
        if (!std::isfinite(count)) {
            text += tavix_core::text::shortest(count);
            continue;
        }
        // Plain notation, never an exponent: a double's shortest fixed form needs at most ~330 characters.
        std::array<char, 400> buffer{};
        const auto result =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), count, std::chars_format::fixed);
        text.append(buffer.data(), result.ptr);
    }
    return text;
}

}  // namespace ombrel_lib
