/*
 * Builds the bytes of a one-page PDF by appending operators to a string and then wrapping that
 * string in numbered objects. Text passes through `ascii` before it is measured or escaped, so
 * that the width worked out belongs to the characters written. Operations that take y from the top
 * turn it over just before writing. `assemble` comes last, because the stream length and the
 * cross-reference table hold byte counts of finished text.
 */
#include "app/datasheet/pdf.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "tavix_core/text.hpp"

namespace ombrel_lib::datasheet {

// clang-format off
const std::array<std::uint16_t, 95> HELVETICA_WIDTHS = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0-9 :;<=>?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @A-O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P-Z [\]^_
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `a-o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // p-z {|}~
};
// clang-format on

namespace {

// Bytes 32 to 126, the only ones a line of the content stream holds.
bool printable(unsigned char byte) {
    return byte >= 32 && byte <= 126;
}

bool letter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// "\", "(" and ")" are the only bytes a PDF string between parentheses must escape.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The operands only: the caller adds `rg` to set the fill colour or `RG` to set the stroke colour.
std::string colour_text(Colour colour) {
    return fixed(colour.red, 3) + ' ' + fixed(colour.green, 3) + ' ' + fixed(colour.blue, 3);
}

const Colour HEADING_GREY{0.36, 0.42, 0.51};
const Colour RULE{0.82, 0.85, 0.89};

}  // namespace

std::string ascii(std::string_view text) {
    // Bytes that are not well-formed UTF-8 become one "?" each; every character then leaves one byte.
    const std::string valid = tavix_core::text::with_stand_in(text, '?');
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 to 0xBF match neither branch, so "é", the bytes C3 A9, leaves a single "?".
        if (byte < 0x80) {
            out += printable(byte) ? c : '?';
        } else if (byte >= 0xC0) {
            out += '?';  // the lead byte of a character outside ASCII; its continuation bytes add nothing
        }
    }
    return out;
}

double text_width(std::string_view text, bool bold) {
    double width = 0.0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The test also guards the index: "A" is 65, entry 33, 667 wide, or 713.69 in bold.
        const double entry = printable(byte) ? HELVETICA_WIDTHS[byte - 32] : 556.0;
        width += bold && letter(byte) ? entry * 1.07 : entry;
    }
    return width;
}

std::string fit_text(std::string_view text, bool bold, double size, double max_width) {
    const std::string whole = ascii(text);
    if (size * text_width(whole, bold) / 1000.0 <= max_width) return whole;
    std::string prefix = whole;
    // Each byte of an `ascii` text is one character, so cutting from the end never splits one. The
    // dots are measured with the prefix, and an empty prefix ends the loop even if they do not
    // fit.
    while (!prefix.empty()) {
        if (size * text_width(prefix + "...", bold) / 1000.0 <= max_width) break;
        prefix.pop_back();
    }
    // A prefix measured with its trailing blanks is returned without them: "Ammonium ..." reads "Ammonium...".
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return prefix + "...";
}

std::string thousands(double value) {
    // The sign is taken off so that it does not count as a digit. Rounding comes before grouping,
    // so 999.6 becomes "1000" and then "1,000".
    const std::string digits = fixed(std::fabs(value), 0);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: 1234567 gets one with six
        // left and one with three. "NaN" and "inf" have three characters and so get none.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return value < 0 ? "-" + grouped : grouped;
}

std::string fixed(double value, int decimals) {
    return tavix_core::text::fixed(value, decimals);
}

std::string signed_one(double value) {
    const std::string text = fixed(value, 1);
    // The sign is tested on the value, not the text: -0.04 already reads "-0.0", and NaN takes no
    // plus.
    return std::isnan(value) || std::signbit(value) ? text : "+" + text;
}

std::string scientific(double value) {
    // The split below needs an "e", which the text of an infinity or NaN does not have.
    if (!std::isfinite(value)) return tavix_core::text::shortest(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 2);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // "5.12e-04" -> "5.12e-4", "1.00e+12" -> "1.00e12".
    const auto e = text.find('e');
    std::string out(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '-') out += '-';
    // A plus sign is dropped for good, a minus has been copied already. The zeros go next, but the
    // last digit stays, so "e+00" ends as "e0".
    if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
    return out;
}

void Page::append(std::string_view line) {
    content_ += line;
    content_ += '\n';
}

void Page::text(bool bold, Colour colour, std::string_view text, double x, double y, double size) {
    append(colour_text(colour) + " rg");
    append(fmt::format("BT /{} {} Tf {} {} Td ({}) Tj ET", bold ? "F2" : "F1", fixed(size, 1), fixed(x, 2),
                       fixed(PAGE_HEIGHT - y, 2), escaped(ascii(text))));
}

void Page::text_right(bool bold, Colour colour, std::string_view text, double x, double y, double size) {
    // Measured in the form that is written; mapping it again in `text` changes nothing. A text of
    // 2,000 thousandths at size 8 starts 16 points left of x.
    const std::string mapped = ascii(text);
    this->text(bold, colour, mapped, x - size * text_width(mapped, bold) / 1000.0, y, size);
}

void Page::heading(std::string_view text, double y) {
    this->text(true, HEADING_GREY, tavix_core::text::upper_ascii(text), 40.0, y, 8.5);
    stroke_settings(RULE, 0.6);
    // `line` takes PDF coordinates, so the turn is made here: a heading at 126 has its rule at 792
    // - 130 = 662.
    line(40.0, PAGE_HEIGHT - (y + 4.0), 572.0, PAGE_HEIGHT - (y + 4.0));
}

void Page::polyline(std::span<const Point> points, Colour colour) {
    if (points.size() < 2) return;
    stroke_settings(colour, 1.4);
    append("1 j 1 J");
    append(fixed(points[0].x, 2) + ' ' + fixed(PAGE_HEIGHT - points[0].y, 2) + " m");
    // The points form one path that is stroked once at the end, which is what lets the round joins
    // apply between segments.
    for (const Point& point : points.subspan(1)) {
        append(fixed(point.x, 2) + ' ' + fixed(PAGE_HEIGHT - point.y, 2) + " l");
    }
    append("S");
}

void Page::fill_colour(Colour colour) {
    append(colour_text(colour) + " rg");
}

void Page::fill_rectangle(double x, double y, double width, double height) {
    // Filled in whatever fill colour is current. `text` changes that colour too, so call
    // `fill_colour` again after any text.
    append(fmt::format("{} {} {} {} re f", fixed(x, 2), fixed(y, 2), fixed(width, 2), fixed(height, 2)));
}

void Page::stroke_settings(Colour colour, double line_width) {
    append(colour_text(colour) + " RG " + fixed(line_width, 2) + " w");
}

void Page::line(double x1, double y1, double x2, double y2) {
    append(fmt::format("{} {} m {} {} l S", fixed(x1, 2), fixed(y1, 2), fixed(x2, 2), fixed(y2, 2)));
}

void Page::two_colour_text(double size, double x, double y, Colour first, std::string_view first_word, Colour second,
                           std::string_view second_word) {
    // The second word starts where the first one ends, as both are in one text block, so no width
    // is needed. Neither word is escaped or mapped, and the fill colour is left at the second one.
    append(fmt::format("BT /F2 {} Tf {} {} Td {} rg ({}) Tj {} rg ({}) Tj ET", fixed(size, 1), fixed(x, 2), fixed(y, 2),
                       colour_text(first), first_word, colour_text(second), second_word));
}

std::string assemble(const Page& page) {
    const std::string& stream = page.content();
    // The position sets the object number: the first body is object 1. The references such as "4 0
    // R" depend on this order.
    const std::string bodies[6] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        // The stream's own last line feed is the end of line before "endstream", and counts in /Length.
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    };
    std::string file = "%PDF-1.4\n";
    std::size_t offsets[6];
    for (std::size_t i = 0; i < 6; ++i) {
        // The offset is taken before the object is added. Object 1 starts at 9, the length of the
        // header line.
        offsets[i] = file.size();
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t table = file.size();
    // Seven entries: the free entry 0 and the six objects. An entry must be exactly 20 bytes,
    // which is why a space stands before each line feed.
    file += "xref\n0 7\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) file += fmt::format("{:010} 00000 n \n", offset);
    file += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return file;
}

}  // namespace ombrel_lib::datasheet
