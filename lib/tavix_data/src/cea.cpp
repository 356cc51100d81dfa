#include "tavix_data/cea.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_core/text.hpp"
#include "tavix_core/thermo.hpp"
#include "tavix_data/built_once.hpp"
#include "tavix_data/columns.hpp"
#include "tavix_data/files.hpp"

namespace tavix_data::cea {

using tavix_core::species::Phase;
using tavix_core::species::Species;
using tavix_core::species::SpeciesSet;
using tavix_core::thermo::Interval;
using tavix_core::thermo::ThermoFit;

std::string ParseError::debug_text() const {
    return "ParseError { line: " + std::to_string(line) + ", msg: " + tavix_core::text::debug_quote(msg) + " }";
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional decimal point (at least one digit), optional exponent of
// E followed by an optional sign and digits. `text` has its D exponent already turned into E.
bool is_decimal_literal(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && is_digit(text[at])) ++at;
        return at - start;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t mantissa_digits = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa_digits += digits();
    }
    if (mantissa_digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == text.size();
}

// A well-formed literal too large or too small for a double: infinity or zero with its sign, as a
// decimal reader rounds them. Decides by the decimal exponent of the first significant digit.
double out_of_range_value(std::string_view text) {
    const bool negative = text.front() == '-';
    long long exponent = 0;
    const std::size_t e = text.find('E');
    if (e != std::string_view::npos) {
        std::size_t at = e + 1;
        const bool exponent_negative = text[at] == '-';
        if (text[at] == '+' || text[at] == '-') ++at;
        for (; at < text.size(); ++at) {
            exponent = std::min(exponent * 10 + (text[at] - '0'), 1'000'000'000LL);
        }
        if (exponent_negative) exponent = -exponent;
    }
    const std::string_view mantissa = text.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
    // One more than the decimal exponent of the first significant digit.
    const long long magnitude =
        exponent + static_cast<long long>(point) - static_cast<long long>(first) + (first > point ? 1 : 0);
    const double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::string bad_number(std::string_view raw) {
    return "bad number " + tavix_core::text::debug_quote(raw) + ": invalid float literal";
}

}  // namespace

std::variant<double, std::string> parse_d(std::string_view raw) {
    const std::string_view trimmed = tavix_core::text::trim(raw);
    if (trimmed.empty()) return 0.0;

    // Fields of the format are at most 16 bytes; a longer one (never in the compiled-in files) is
    // copied to the heap.
    std::array<char, 64> buffer{};
    std::string long_copy;
    char* copy = buffer.data();
    if (trimmed.size() > buffer.size()) {
        long_copy.resize(trimmed.size());
        copy = long_copy.data();
    }
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        copy[i] = (c == 'D' || c == 'd') ? 'E' : c;
    }
    const std::string_view text(copy, trimmed.size());
    if (!is_decimal_literal(text)) return bad_number(raw);

    // from_chars takes no leading plus.
    const std::size_t skip = text.front() == '+' ? 1 : 0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return out_of_range_value(text);
    if (error != std::errc() || end != text.data() + text.size()) return bad_number(raw);
    return value;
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

bool ends_read(std::string_view trimmed) { return trimmed.substr(0, 3) == "END"; }

bool passed_over(std::string_view trimmed) {
    return trimmed.empty() || trimmed.front() == '!' || trimmed.front() == '#';
}

class Reader {
public:
    explicit Reader(std::string_view text) : lines_(split_lines(text)) {}

    std::variant<SpeciesSet, ParseError> read() {
        std::size_t index = 0;
        while (index < lines_.size() && !is_thermo_line(lines_[index])) ++index;
        if (index == lines_.size()) return ParseError{0, "no 'thermo' keyword found"};

        std::vector<Species> kept;
        index += 2;  // past the range line
        while (index < lines_.size()) {
            const std::string_view trimmed = tavix_core::text::trim(lines_[index]);
            if (passed_over(trimmed)) {
                ++index;
                continue;
            }
            if (ends_read(trimmed)) break;
            auto next = read_record(index, kept);
            if (auto* error = std::get_if<ParseError>(&next)) return std::move(*error);
            index = std::get<std::size_t>(next);
        }
        return SpeciesSet(std::move(kept));
    }

private:
    static bool is_thermo_line(std::string_view line) {
        const std::string_view trimmed = tavix_core::text::trim(line);
        return trimmed.size() >= 6 && tavix_core::text::lower_ascii(trimmed.substr(0, 6)) == "thermo";
    }

    static std::uint32_t line_number(std::size_t index) { return static_cast<std::uint32_t>(index + 1); }

    // A number of the format at columns first..last of line `index`; sets error_ when it does not read.
    double number(std::size_t index, std::size_t first, std::size_t last) {
        auto value = parse_d(raw_field(lines_[index], first, last));
        if (auto* reason = std::get_if<std::string>(&value)) {
            if (!error_) error_ = ParseError{line_number(index), std::move(*reason)};
            return 0.0;
        }
        return std::get<double>(value);
    }

    // Reads the record starting at line `first` and appends it to `kept` unless it is dropped.
    // Returns the index of the line after the record.
    std::variant<std::size_t, ParseError> read_record(std::size_t first, std::vector<Species>& kept) {
        const std::string_view title = lines_[first];
        Species species;
        species.name = first_word(field(title, 1, 24));
        const std::string_view comment = field(title, 25, 80);
        species.comment = comment.empty() ? species.name : std::string(comment);
        if (first + 1 >= lines_.size()) {
            return ParseError{line_number(first), "truncated record for " + species.name};
        }

        const std::size_t header = first + 1;
        const std::string_view line2 = lines_[header];
        const std::size_t interval_count = whole_number<std::size_t>(field(line2, 1, 2)).value_or(0);

        bool unknown_element = false;
        long long charge = 0;
        for (std::size_t pair = 0; pair < 5; ++pair) {
            const std::size_t column = 11 + 8 * pair;
            const std::string_view symbol = field(line2, column, column + 1);
            const double count = number(header, column + 2, column + 7);
            if (symbol.empty() || count == 0.0) continue;
            if (symbol == "E" || symbol == "e") {
                charge -= static_cast<long long>(std::clamp(std::round(count), -1e9, 1e9));
            } else if (const auto row = tavix_core::elements::lookup(symbol)) {
                species.formula.emplace_back(*row, count);
            } else {
                unknown_element = true;
            }
        }
        const bool gas = whole_number<std::int32_t>(field(line2, 51, 52)).value_or(0) == 0;
        species.dhf_kcal_mol = number(header, 66, 80) / 4184.0;
        if (error_) return take_error();

        if (interval_count == 0) return first + 3;

        bool standard_exponents = true;
        species.mixture_state.intervals.reserve(interval_count);
        for (std::size_t i = 0; i < interval_count; ++i) {
            const std::size_t t_line = first + 2 + 3 * i;
            if (t_line + 2 >= lines_.size()) {
                return ParseError{line_number(t_line), "truncated intervals for " + species.name};
            }
            const double t_low = number(t_line, 2, 11);
            const double t_high = number(t_line, 12, 21);
            for (std::size_t k = 0; k < STANDARD_EXPONENTS.size(); ++k) {
                const std::size_t column = 24 + 5 * k;
                if (number(t_line, column, column + 4) != STANDARD_EXPONENTS[k]) standard_exponents = false;
            }
            std::array<double, 9> a{};
            for (std::size_t k = 0; k < 5; ++k) a[k] = number(t_line + 1, 1 + 16 * k, 16 + 16 * k);
            a[5] = number(t_line + 2, 1, 16);
            a[6] = number(t_line + 2, 17, 32);
            a[7] = number(t_line + 2, 49, 64);
            a[8] = number(t_line + 2, 65, 80);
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
        return first + 2 + 3 * interval_count;
    }

    ParseError take_error() {
        ParseError error = std::move(*error_);
        error_.reset();
        return error;
    }

    std::vector<std::string_view> lines_;
    // The first number of the current line group that did not read. Reading goes on to the end of
    // the group so that the code reads as the layout does; the first failure is the one reported.
    std::optional<ParseError> error_;
};

}  // namespace

std::variant<SpeciesSet, ParseError> parse(std::string_view text) { return Reader(text).read(); }

}  // namespace tavix_data::cea

namespace tavix_data {

namespace {

tavix_core::species::SpeciesSet read_embedded(std::string_view name) {
    auto result = cea::parse(data_file(name));
    if (auto* error = std::get_if<cea::ParseError>(&result)) {
        throw tavix_core::ProgramFault("embedded " + std::string(name) + " must parse: " + error->debug_text());
    }
    return std::get<tavix_core::species::SpeciesSet>(std::move(result));
}

}  // namespace

tavix_core::species::SpeciesSet build_cea_species() {
    const auto nasa = read_embedded("thermo.inp");
    const auto bismuth = read_embedded("thermo_bismuth.inp");
    std::vector<tavix_core::species::Species> joined;
    joined.reserve(nasa.size() + bismuth.size());
    // Re-sorting the joined list puts the supplement's gases after NASA's gases and its condensed
    // species after NASA's condensed species.
    joined.assign(nasa.begin(), nasa.end());
    joined.insert(joined.end(), bismuth.begin(), bismuth.end());
    return tavix_core::species::SpeciesSet(std::move(joined));
}

const tavix_core::species::SpeciesSet& cea_species() {
    static BuiltOnce<tavix_core::species::SpeciesSet> table;
    return table.get(build_cea_species);
}

}  // namespace tavix_data
