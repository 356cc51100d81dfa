#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A one-page PDF 1.4 file written by hand: a content stream of text in the standard Helvetica fonts,
// filled rectangles and stroked lines, assembled with its six objects and cross-reference table. Nothing
// but text widths is ever measured, and nothing wraps.
//
// Units are PDF points (1/72 inch) on a US Letter page, 612 wide and 792 high. The drawing operations of
// `Page` take y downward from the top edge and write 792 - y; the raw operator forms take PDF coordinates,
// upward from the bottom edge.
namespace ombrel_lib::datasheet {

inline constexpr double PAGE_WIDTH = 612.0;
inline constexpr double PAGE_HEIGHT = 792.0;

// Red, green and blue, each 0 to 1.
struct Colour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

// (x, y) with y from the top.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Advance widths of the characters 32 to 126 in thousandths of the font size: the Adobe core metrics of
// Helvetica under WinAnsiEncoding (the straight quote 39 is 191, the grave accent 96 is 333). Bold text
// is measured from the same table (see `text_width`).
extern const std::array<std::uint16_t, 95> HELVETICA_WIDTHS;

// Every character (Unicode scalar value) from 32 to 126 as it stands, every other one, line feeds and
// tabs included, as one "?". A byte that is not part of well-formed UTF-8 counts as one character.
std::string ascii(std::string_view text);

// The advance width of an `ascii` text in thousandths of the font size, unrounded. A byte outside 32 to
// 126 counts 556; in bold each letter A-Z, a-z counts 1.07 times its entry.
double text_width(std::string_view text, bool bold);

// The `ascii` form of the text, cut and ended with "..." so that it is at most `max_width` points wide at
// `size`; "..." alone when no prefix fits, however narrow the width.
std::string fit_text(std::string_view text, bool bold, double size, double max_width);

// Rounded to a whole number, ties to even, with a comma between groups of three digits: 1234.5 -> "1,234",
// -0.3 -> "-0", -0.0 -> "0"; "NaN", "inf", "-inf" for values that are not finite.
std::string thousands(double value);

// Number texts of the sheet. Every one rounds the exact binary value, ties to even, and writes "NaN",
// "inf" and "-inf" for values that are not finite.
// `decimals` places, a minus sign for every negative value, negative zero included ("-0.00").
std::string fixed(double value, int decimals);
// One decimal with the sign always shown: "+0.0", "-3.2".
std::string signed_one(double value);
// Two decimals of mantissa and a bare exponent: "5.12e-4", "0.00e0", "1.00e12".
std::string scientific(double value);

// The content stream of the one page: whole lines of printable ASCII, each ended by a line feed, only
// ever appended.
class Page {
public:
    // One line of text with its left end at x and its baseline at y: the fill colour, then the text block.
    // "F2" (Helvetica-Bold) when `bold`, else "F1" (Helvetica).
    void text(bool bold, Colour colour, std::string_view text, double x, double y, double size);
    // The same with the right end of the text at x.
    void text_right(bool bold, Colour colour, std::string_view text, double x, double y, double size);
    // A section heading, upper-cased, with a hairline 4 points under its baseline across the text width.
    void heading(std::string_view text, double y);
    // An open line of width 1.4 with round joins and caps; nothing at all for fewer than two points.
    void polyline(std::span<const Point> points, Colour colour);

    // Raw operator forms, in PDF coordinates.
    void fill_colour(Colour colour);
    // Lower-left corner, width and height.
    void fill_rectangle(double x, double y, double width, double height);
    void stroke_settings(Colour colour, double line_width);
    void line(double x1, double y1, double x2, double y2);
    // Two words in bold side by side, each in its colour: a wordmark. The words are written as given, so
    // they must be plain capital letters.
    void two_colour_text(double size, double x, double y, Colour first, std::string_view first_word, Colour second,
                         std::string_view second_word);

    const std::string& content() const { return content_; }

private:
    void append(std::string_view line);

    std::string content_;
};

// The bytes of the PDF file that shows the page: header, catalogue, page tree, page, content stream
// (uncompressed), the two fonts (Type 1, not embedded), cross-reference table and trailer.
std::string assemble(const Page& page);

}  // namespace ombrel_lib::datasheet
