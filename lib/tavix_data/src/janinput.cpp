/*
 * Turns fixed-column text into a SpeciesSet. A record is a header line and two coefficient lines,
 * and a directly following block with the same serial number adds a second temperature interval to
 * the same species. parse finds the first header, then reads block by block with one header of
 * look-ahead, until the lines run out or a line has no serial. Malformed numbers read as 0, while
 * an unknown phase, an unknown element or a truncated block stops the whole read with an error.
 */
#include "tavix_data/janinput.hpp"

#include <charconv>
#include <system_error>
#include <utility>

#include "species_records.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/columns.hpp"

namespace tavix_data::janinput {

namespace {

cea::ParseError error_at(std::size_t line_number, std::string msg) {
    return cea::ParseError{static_cast<decltype(cea::ParseError::line)>(line_number), std::move(msg)};
}

// A real number ("-.1294182E+01"); 0 when the field is empty or does not read.
double parse_real(std::string_view raw) {
    return cea::parse_d(raw).value_or(0.0);
}

// The six symbol/count pairs of columns 48-71 give the formula and the charge: "-" and "+" count
// charges, and "E" is the electron, whose charge its "-" pair already carries.
constexpr std::size_t PAIR_COUNT = 6;
constexpr std::size_t FIRST_PAIR_COLUMN = 48;

// The comparison is exact, so only an upper-case letter in brackets marks the first header.
bool is_phase_mark(std::string_view columns) {
    return columns == "(C)" || columns == "(G)" || columns == "(L)";
}

// The name is built from the formula, phase and charge, not from the header's own name, which
// becomes the comment. Elements keep the order of the header's pairs: AL 2, O 3 in phase C gives
// "Al2O3&".
std::string species_name(const Header& header) {
    std::string name;
    for (const auto& [row, count] : header.formula) {
        const std::string_view symbol = tavix_core::elements::row(row).symbol;
        name += symbol.front();
        name += tavix_core::text::lower_ascii(symbol.substr(1));
        // A count of 1 is left out. The cast loses nothing, because parse_header takes its counts
        // from parse_i, which yields whole numbers.
        if (count != 1.0) name += std::to_string(static_cast<std::int64_t>(count));
    }
    // A charged species without elements is named E, so a charge of -1 alone gives "E-".
    if (header.charge != 0 && name.empty()) name += 'E';
    if (header.phase == Phase::Solid) name += '&';
    if (header.phase == Phase::Liquid) name += '*';
    const char sign = header.charge > 0 ? '+' : '-';
    // Widening to 64 bits before negating keeps the lowest 32-bit charge from overflowing. A
    // neutral species gets magnitude 0 and so no sign.
    const auto magnitude = header.charge > 0 ? header.charge : -static_cast<std::int64_t>(header.charge);
    name.append(static_cast<std::size_t>(magnitude), sign);
    return name;
}

// One block's fit: the four numbers of its first coefficient line and the first three of its second,
// over the bounds of the first.
Interval block_interval(const Coefficients& first, const Coefficients& second) {
    const auto& a = first.numbers;
    const auto& b = second.numbers;
    // The second line's fourth number, b[3], is not part of the fit; parse takes it as the heat of
    // formation.
    return Interval{ThermoFit::legacy({a[0], a[1], a[2], a[3], b[0], b[1], b[2]}), first.t_low, first.t_high};
}

// Equality is exact, coefficient by coefficient, so only a true repeat of a block counts as the
// same interval.
bool same_interval(const Interval& a, const Interval& b) {
    return a.fit.form == b.fit.form && a.fit.coefficients == b.fit.coefficients && a.t_low == b.t_low &&
           a.t_high == b.t_high;
}

}  // namespace

std::int64_t parse_i(std::string_view field_text) {
    std::string_view digits = tavix_core::text::trim(field_text);
    // from_chars accepts a minus but no plus, so the plus of "+5" is dropped here. "+-5" keeps its
    // plus and therefore reads as 0.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Empty, malformed and out-of-range fields all give 0, which parse_header takes as "no serial"
    // or "no such pair".
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

Coefficients parse_coeffs(std::string_view line) {
    Coefficients coefficients;
    for (std::size_t i = 0; i < coefficients.numbers.size(); ++i) {
        // Each number is 13 columns wide: i = 0 reads columns 1-13 and i = 3 reads 40-52, just
        // before t_low.
        coefficients.numbers[i] = parse_real(field(line, 1 + 13 * i, 13 + 13 * i));
    }
    coefficients.t_low = parse_real(field(line, 53, 57));
    coefficients.t_high = parse_real(field(line, 61, 65));
    return coefficients;
}

tavix_core::Result<std::optional<Header>, cea::ParseError> parse_header(std::string_view line,
                                                                        std::size_t line_number) {
    Header header;
    header.serial = parse_i(field(line, 73, 78));
    // An empty optional means "not a header" and is no error. The serial is tested before the
    // phase so that such a line is not reported for an unknown phase.
    if (header.serial == 0) return std::optional<Header>{};

    const std::string_view phase = field(line, 36, 36);
    if (phase == "G") {
        header.phase = Phase::Gas;
    } else if (phase == "C") {
        header.phase = Phase::Solid;
    } else if (phase == "L") {
        header.phase = Phase::Liquid;
    } else {
        return error_at(line_number, "unknown phase " + tavix_core::text::debug_quote(phase) + " (serial " +
                                         std::to_string(header.serial) + ")");
    }

    header.name = std::string(field(line, 1, 30));
    for (std::size_t pair = 0; pair < PAIR_COUNT; ++pair) {
        // The sixth pair (pair = 5) starts at column 68, with its symbol in 68-69 and its count in
        // 70-71.
        const std::size_t column = FIRST_PAIR_COLUMN + 4 * pair;
        const std::string_view symbol = field(line, column, column + 1);
        const std::int64_t count = parse_i(field(line, column + 2, column + 3));
        // The zero count is tested before the element lookup, so an unknown symbol without a count
        // is passed over.
        if (count == 0 || symbol.empty() || symbol == "E") continue;
        // A two-column count keeps the charge far inside 32 bits.
        if (symbol == "-") {
            header.charge -= static_cast<std::int32_t>(count);
        } else if (symbol == "+") {
            header.charge += static_cast<std::int32_t>(count);
        } else if (const auto row = tavix_core::elements::lookup(symbol)) {
            header.formula.emplace_back(*row, static_cast<double>(count));
        } else {
            return error_at(line_number, "unknown element " + tavix_core::text::debug_quote(symbol) + " (serial " +
                                             std::to_string(header.serial) + ")");
        }
    }
    return std::optional<Header>{std::move(header)};
}

tavix_core::Result<SpeciesSet, cea::ParseError> parse(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    // Lines before the first phase mark are skipped. Text without a mark leaves `at` at the end
    // and gives an empty set.
    std::size_t at = 0;
    while (at < lines.size() && !is_phase_mark(raw_field(lines[at], 35, 37))) ++at;

    std::vector<Species> species;
    // A header read while looking for a second block, but belonging to the next species. `at` is
    // already past it, so the next round must take it from here.
    std::optional<Header> held_over;
    // Reads the two coefficient lines of a block at `at` and steps past them.
    auto read_block = [&](Coefficients& first, Coefficients& second) -> tavix_core::Result<void, cea::ParseError> {
        if (at + 2 > lines.size()) return error_at(at + 1, "truncated coefficient lines");
        first = parse_coeffs(lines[at]);
        second = parse_coeffs(lines[at + 1]);
        at += 2;
        return {};
    };

    while (true) {
        Header header;
        if (held_over) {
            header = std::move(*held_over);
            held_over.reset();
        } else {
            if (at >= lines.size()) break;
            auto read = parse_header(lines[at], at + 1);
            if (!read) return std::move(read).error();
            auto& found = *read;
            // The first line without a serial ends the data, and whatever follows is not read.
            if (!found) break;
            header = std::move(*found);
            ++at;
        }

        Coefficients first;
        Coefficients second;
        if (auto block = read_block(first, second); !block) return std::move(block).error();
        std::vector<Interval> intervals{block_interval(first, second)};
        // This has to be taken now, because a second block overwrites `second`.
        const double dhf_kcal_mol = second.numbers[3];

        if (at < lines.size()) {
            auto read = parse_header(lines[at], at + 1);
            // A bad header here fails the whole read, even though the current species is complete.
            if (!read) return std::move(read).error();
            auto& next = *read;
            // Only one further block is joined. A third in a row with this serial would start a
            // new species.
            if (next && next->serial == header.serial) {
                ++at;
                if (auto block = read_block(first, second); !block) return std::move(block).error();
                Interval upper = block_interval(first, second);
                // A second block that repeats the first adds nothing, so the species keeps a
                // single interval.
                if (!same_interval(upper, intervals.front())) intervals.push_back(upper);
            } else if (next) {
                // When the line is no header, `at` stays on it, and the next round reads it again
                // and stops there.
                held_over = std::move(next);
                ++at;
            }
        }

        Species built;
        // The name is made before the formula is moved out of the header, since it is built from
        // that formula.
        built.name = species_name(header);
        built.comment = std::move(header.name);
        built.formula = std::move(header.formula);
        built.mixture_state.intervals = std::move(intervals);
        built.dhf_kcal_mol = dhf_kcal_mol;
        built.charge = header.charge;
        built.phase = header.phase;
        species.push_back(std::move(built));
    }
    // The file is made from NASA's thermo.inp with every entropy pinned to NASA's at 298.15 K, so its
    // standard state is NASA's: 1 bar.
    return SpeciesSet(std::move(species), tavix_core::constants::BAR_IN_ATM);
}

}  // namespace tavix_data::janinput
