#include "tavix_data/cea.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "species_records.hpp"
#include "tavix_core/constants.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/columns.hpp"

namespace tavix_data::cea {

std::string ParseError::debug_text() const {
    return "ParseError { line: " + std::to_string(line) + ", msg: " + tavix_core::text::debug_quote(msg) + " }";
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal literal taken apart: optional sign, digits with an optional decimal point (at least
// one digit), optional exponent of E, e, D or d with an optional sign and at least one digit.
// Its value is mantissa x 10^exponent10, exactly when there are at most 19 significant digits.
struct DecimalLiteral {
    bool negative = false;
    std::uint64_t mantissa = 0;  // the first 19 significant digits
    int significant = 0;         // significant digits in the literal
    long long exponent10 = 0;
};

std::optional<DecimalLiteral> scan_decimal(std::string_view text) {
    constexpr long long EXPONENT_CAP = 1'000'000'000;
    DecimalLiteral literal;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) literal.negative = text[at++] == '-';
    std::size_t digits = 0;
    bool after_point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !after_point) {
            after_point = true;
            continue;
        }
        if (!is_digit(c)) break;
        ++digits;
        if (literal.significant == 0 && c == '0') {
            if (after_point) --literal.exponent10;
            continue;
        }
        if (literal.significant < 19) {
            literal.mantissa = literal.mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            if (after_point) --literal.exponent10;
        } else if (!after_point) {
            ++literal.exponent10;
        }
        ++literal.significant;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
        long long exponent = 0;
        const std::size_t start = at;
        for (; at < text.size() && is_digit(text[at]); ++at) {
            exponent = std::min(exponent * 10 + (text[at] - '0'), EXPONENT_CAP);
        }
        if (at == start) return std::nullopt;
        literal.exponent10 += exponent_negative ? -exponent : exponent;
    }
    if (at != text.size()) return std::nullopt;
    return literal;
}

// Exact powers of ten a double holds.
constexpr std::array<double, 23> POWERS_OF_TEN{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest the literal. With an exact mantissa below 2^53 and a power of ten a double
// holds exactly, one multiplication or division rounds correctly (the data files' 10-digit numbers
// all go this way); anything else goes through from_chars.
double literal_value(const DecimalLiteral& literal, std::string_view text) {
    const double sign = literal.negative ? -1.0 : 1.0;
    if (literal.mantissa == 0) return sign * 0.0;
    if (literal.significant <= 19 && literal.mantissa <= (std::uint64_t{1} << 53) && literal.exponent10 >= -22 &&
        literal.exponent10 <= 22) {
        const auto mantissa = static_cast<double>(literal.mantissa);
        const double power = POWERS_OF_TEN[static_cast<std::size_t>(std::abs(literal.exponent10))];
        return sign * (literal.exponent10 >= 0 ? mantissa * power : mantissa / power);
    }
    // from_chars knows neither a leading plus nor the D exponent.
    std::string copy;
    copy.reserve(text.size());
    for (const char c : text.substr(text.front() == '+' ? 1 : 0)) copy += (c == 'D' || c == 'd') ? 'E' : c;
    double value = 0.0;
    const auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond a double's range: infinity when the first significant digit stands at 10^0 or
        // above, zero when below.
        const long long first_digit = literal.exponent10 + std::min(literal.significant, 19) - 1;
        return sign * (first_digit >= 0 ? std::numeric_limits<double>::infinity() : 0.0);
    }
    return value;
}

std::string bad_number(std::string_view raw) {
    return "bad number " + tavix_core::text::debug_quote(raw) + ": invalid float literal";
}

}  // namespace

tavix_core::Result<double> parse_d(std::string_view raw) {
    const std::string_view trimmed = tavix_core::text::trim(raw);
    if (trimmed.empty()) return 0.0;
    const auto literal = scan_decimal(trimmed);
    if (!literal) return tavix_core::fail(bad_number(raw));
    return literal_value(*literal, trimmed);
}

namespace {

constexpr std::array<double, 7> STANDARD_EXPONENTS{-2, -1, 0, 1, 2, 3, 4};

// A whole number with an optional sign (a minus only for a signed type); nothing when the field does
// not read so.
template <class Integer>
std::optional<Integer> whole_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view first_word(std::string_view text) {
    const std::size_t end = text.find_first_of(" \t\n\v\f\r");
    return text.substr(0, end);
}

bool ends_read(std::string_view trimmed) {
    return trimmed.substr(0, 3) == "END";
}

bool passed_over(std::string_view trimmed) {
    return trimmed.empty() || trimmed.front() == '!' || trimmed.front() == '#';
}

bool is_thermo_line(std::string_view line) {
    const std::string_view trimmed = tavix_core::text::trim(line);
    return trimmed.size() >= 6 && tavix_core::text::lower_ascii(trimmed.substr(0, 6)) == "thermo";
}

class Reader {
public:
    explicit Reader(std::string_view text) : lines_(text), size_hint_(text.size() / 512 + 1) {}

    tavix_core::Result<SpeciesSet, ParseError> read() {
        std::optional<std::string_view> line;
        do {
            line = lines_.next();
            if (!line) return ParseError{0, "no 'thermo' keyword found"};
        } while (!is_thermo_line(*line));
        lines_.next();  // the range line

        std::vector<Species> kept;
        kept.reserve(size_hint_);
        while ((line = lines_.next())) {
            const std::string_view trimmed = tavix_core::text::trim(*line);
            if (passed_over(trimmed)) continue;
            if (ends_read(trimmed)) break;
            if (auto error = read_record(*line, kept)) return std::move(*error);
        }
        // NASA's 9-coefficient fits give the entropy at 1 bar.
        return SpeciesSet(std::move(kept), tavix_core::constants::BAR_IN_ATM);
    }

private:
    // A number of the format at columns first..last of `line`, whose number is `line_number`; a
    // failure is kept in error_ (the first one only) and reads as 0.
    double number(std::string_view line, std::uint32_t line_number, std::size_t first, std::size_t last) {
        auto value = parse_d(raw_field(line, first, last));
        if (!value) {
            if (!error_) error_ = ParseError{line_number, std::move(value.error().message)};
            return 0.0;
        }
        return *value;
    }

    // Reads the record whose first line is `title`, the line last read, and appends its species to
    // `kept` unless the record is dropped.
    std::optional<ParseError> read_record(std::string_view title, std::vector<Species>& kept) {
        const std::uint32_t title_number = lines_.line_number();
        Species species;
        species.name = first_word(field(title, 1, 24));
        const std::string_view comment = field(title, 25, 80);
        species.comment = comment.empty() ? species.name : std::string(comment);

        const auto header = lines_.next();
        if (!header) return ParseError{title_number, "truncated record for " + species.name};
        const std::size_t interval_count = whole_number<std::size_t>(field(*header, 1, 2)).value_or(0);

        bool unknown_element = false;
        long long charge = 0;
        for (std::size_t pair = 0; pair < 5; ++pair) {
            const std::size_t column = 11 + 8 * pair;
            const std::string_view symbol = field(*header, column, column + 1);
            const double count = number(*header, title_number + 1, column + 2, column + 7);
            if (symbol.empty() || count == 0.0) continue;
            if (symbol == "E" || symbol == "e") {
                charge -= static_cast<long long>(std::clamp(std::round(count), -1e9, 1e9));
            } else if (const auto row = tavix_core::elements::lookup(symbol)) {
                species.formula.emplace_back(*row, count);
            } else {
                unknown_element = true;
            }
        }
        const bool gas = whole_number<std::int32_t>(field(*header, 51, 52)).value_or(0) == 0;
        species.dhf_kcal_mol = number(*header, title_number + 1, 66, 80) / (tavix_core::constants::J_PER_CAL * 1000.0);
        if (error_) return take_error();

        if (interval_count == 0) {
            lines_.next();  // the third line of an empty record, not read
            return std::nullopt;
        }

        bool standard_exponents = true;
        species.mixture_state.intervals.reserve(interval_count);
        for (std::size_t i = 0; i < interval_count; ++i) {
            const std::uint32_t t_number = title_number + 2 + 3 * static_cast<std::uint32_t>(i);
            const auto t_line = lines_.next();
            const auto coefficients_1 = lines_.next();
            const auto coefficients_2 = lines_.next();
            if (!coefficients_2) return ParseError{t_number, "truncated intervals for " + species.name};
            const double t_low = number(*t_line, t_number, 2, 11);
            const double t_high = number(*t_line, t_number, 12, 21);
            for (std::size_t k = 0; k < STANDARD_EXPONENTS.size(); ++k) {
                const std::size_t column = 24 + 5 * k;
                if (number(*t_line, t_number, column, column + 4) != STANDARD_EXPONENTS[k]) {
                    standard_exponents = false;
                }
            }
            std::array<double, 9> a{};
            for (std::size_t k = 0; k < 5; ++k) a[k] = number(*coefficients_1, t_number + 1, 1 + 16 * k, 16 + 16 * k);
            a[5] = number(*coefficients_2, t_number + 2, 1, 16);
            a[6] = number(*coefficients_2, t_number + 2, 17, 32);
            a[7] = number(*coefficients_2, t_number + 2, 49, 64);
            a[8] = number(*coefficients_2, t_number + 2, 65, 80);
            if (error_) return take_error();
            species.mixture_state.intervals.push_back(Interval{ThermoFit::cea(a), t_low, t_high});
        }

        if (!unknown_element && standard_exponents) {
            species.charge = static_cast<std::int32_t>(std::clamp<long long>(
                charge, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            if (gas) {
                species.phase = Phase::Gas;
            } else {
                species.phase = tavix_core::text::upper_ascii(species.name).find("(L)") != std::string::npos
                                    ? Phase::Liquid
                                    : Phase::Solid;
            }
            kept.push_back(std::move(species));
        }
        return std::nullopt;
    }

    ParseError take_error() {
        ParseError error = std::move(*error_);
        error_.reset();
        return error;
    }

    LineReader lines_;
    std::size_t size_hint_;  // species to make room for: a record takes some 600 bytes of thermo.inp
    // The first number of the current record part that did not read. Reading goes on to the end of
    // the part so that the code follows the layout; the first failure is the one reported.
    std::optional<ParseError> error_;
};

}  // namespace

tavix_core::Result<SpeciesSet, ParseError> parse(std::string_view text) {
    return Reader(text).read();
}

}  // namespace tavix_data::cea
