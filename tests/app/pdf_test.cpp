/*
 * Checks the PDF writer from the bottom up: character cleaning, widths, fitting and number formats
 * first, then the drawing operations of Page, and last the file that assemble builds around a
 * page's content. Page collects its operators as text lines, so the drawing tests compare whole
 * lines through lines_of. The file test finds the objects by searching the bytes, then holds the
 * cross-reference table, the trailer and the stream length against what it found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/datasheet/pdf.hpp"

namespace {

using namespace ombrel_lib::datasheet;

const Colour DARK{0.059, 0.106, 0.176};

// The lines the page appended, without their line feeds.
std::vector<std::string> lines_of(const Page& page) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : page.content()) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text still held here had no closing line feed; it is reported and left out of the result.
    EXPECT_TRUE(line.empty()) << "the content does not end with a line feed";
    return lines;
}

TEST(PdfText, AsciiLeavesOneQuestionMarkPerCharacterOutsidePrintableAscii) {
    // The degree sign's literal is split before the C because a hex escape takes in every hex
    // digit that follows. A valid multi-byte character gives one mark, even one of four bytes,
    // while the stray bytes FF and C3 give one each.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Hello (1)", "Hello (1)"},
        {"25 \xC2\xB0"
         "C, 5 \xC2\xB5m, 3 \xE2\x82\xAC",
         "25 ?C, 5 ?m, 3 ?"},
        {"a\nb\tc\x7F", "a?b?c?"},
        {"\xF0\x9F\x94\xA5!", "?!"},
        {"bad \xFF\xC3 bytes", "bad ?? bytes"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii(c.in), c.out) << c.in;
}

TEST(PdfText, WidthsAreHelveticaUnderWinAnsiAndBoldLettersAreWider) {
    // The table starts at the blank, code 32, so the apostrophe, code 39, is entry 7. Under PDF's
    // standard encoding the codes of the apostrophe and the backquote would show curly quotes,
    // which have other widths.
    EXPECT_EQ(HELVETICA_WIDTHS['\'' - 32], 191);
    EXPECT_EQ(HELVETICA_WIDTHS['`' - 32], 333);
    EXPECT_EQ(HELVETICA_WIDTHS['@' - 32], 1015);
    // Widths are in thousandths of the font size: 611 + 333 + 556 + 500 + 556 + 556 = 3112.
    EXPECT_DOUBLE_EQ(text_width("Frozen", false), 3112);
    EXPECT_DOUBLE_EQ(text_width("KEY", true), (667 + 667 + 667) * 1.07);
    // Digits and marks keep their plain widths in bold; a byte outside the table counts 556.
    EXPECT_DOUBLE_EQ(text_width("A1.", true), 667 * 1.07 + 556 + 278);
    EXPECT_DOUBLE_EQ(text_width("\xC3", false), 556);
    EXPECT_NEAR(9.5 * text_width("Ammonium perchlorate (200 micron)", false) / 1000, 154.147, 5e-4);
}

TEST(PdfText, FitTextCutsAtTheLongestPrefixThatFitsWithItsDots) {
    const std::string name = "Ammonium perchlorate (200 micron)";
    // The whole name is 154.147 points wide at size 9.5, so it passes 160 untouched and is cut at
    // 120. The dots alone come back when no letter fits beside them, even if they are too wide
    // themselves: 3 * 278 * 9.5 / 1000 is 7.9 against a limit of 5.
    const struct {
        std::string text;
        double max_width;
        std::string fitted;
    } cases[] = {
        {name, 160, name},
        {name, 120, "Ammonium perchlorate (2..."},
        {name, 100, "Ammonium perchlora..."},
        // "Ammonium " fits with its blank; the blank is dropped from the answer.
        {name, 60, "Ammonium..."},
        {name, 5, "..."},
        {"\xC2\xB5m grade", 200, "?m grade"},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_text(c.text, false, 9.5, c.max_width), c.fitted) << c.max_width;
}

TEST(PdfText, NumberForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Ties that a double holds exactly go to the even digit: 2.5 gives 2, 999.5 gives 1,000 and
    // 12.25 gives +12.2. A small negative keeps its sign after rounding, but for negative zero
    // itself thousands drops the sign and fixed keeps it. 1e21 is beyond 64-bit integers, so the
    // digits cannot be grouped by way of one.
    const struct {
        std::string got;
        std::string wanted;
    } cases[] = {
        {thousands(-0.3), "-0"},
        {thousands(-0.0), "0"},
        {thousands(1234.5), "1,234"},
        {thousands(2.5), "2"},
        {thousands(999.5), "1,000"},
        {thousands(-1234567.8), "-1,234,568"},
        {thousands(1e21), "1,000,000,000,000,000,000,000"},
        {thousands(nan), "NaN"},
        {thousands(-inf), "-inf"},
        {fixed(-0.0, 2), "-0.00"},
        {fixed(-0.001, 2), "-0.00"},
        {fixed(0.125, 2), "0.12"},
        {fixed(0.375, 2), "0.38"},
        // 2.675 is stored a little below the tie.
        {fixed(2.675, 2), "2.67"},
        {fixed(inf, 3), "inf"},
        {signed_one(0.0), "+0.0"},
        {signed_one(-3.24), "-3.2"},
        {signed_one(12.25), "+12.2"},
        {signed_one(nan), "NaN"},
        {scientific(0.000512), "5.12e-4"},
        {scientific(0.0), "0.00e0"},
        {scientific(1.5e12), "1.50e12"},
        {scientific(-0.000123456), "-1.23e-4"},
        {scientific(nan), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.wanted);
}

TEST(PdfPage, DrawingOperationsWriteTheirLinesInPdfCoordinates) {
    // Text, headings and polylines take y downwards from the top of a 792-point page and flip it,
    // so 88 becomes 704. The calls under "raw forms" take PDF coordinates and write them
    // unflipped.
    const struct {
        const char* what;
        void (*draw)(Page&);
        // Right-aligned text starts at x less its width: Frozen at size 8 is 3112 * 8 / 1000 =
        // 24.896 wide, so 230 gives 205.10. The cleaned text is measured, so the two-byte degree
        // sign counts as one question mark, 5.56 at size 10.
        std::vector<std::string> lines;
    } cases[] = {
        {"text",
         [](Page& p) { p.text(false, DARK, "Hello (1)", 40, 88, 18); },
         {"0.059 0.106 0.176 rg", "BT /F1 18.0 Tf 40.00 704.00 Td (Hello \\(1\\)) Tj ET"}},
        {"escapes",
         [](Page& p) { p.text(true, DARK, "a(b)c\\d", 0, 0, 10); },
         {"0.059 0.106 0.176 rg", "BT /F2 10.0 Tf 0.00 792.00 Td (a\\(b\\)c\\\\d) Tj ET"}},
        {"empty text",
         [](Page& p) { p.text(false, DARK, "", 1, 2, 3); },
         {"0.059 0.106 0.176 rg", "BT /F1 3.0 Tf 1.00 790.00 Td () Tj ET"}},
        {"right",
         [](Page& p) { p.text_right(false, DARK, "Frozen", 230, 100, 8); },
         {"0.059 0.106 0.176 rg", "BT /F1 8.0 Tf 205.10 692.00 Td (Frozen) Tj ET"}},
        {"right, empty",
         [](Page& p) { p.text_right(true, DARK, "", 230, 100, 8); },
         {"0.059 0.106 0.176 rg", "BT /F2 8.0 Tf 230.00 692.00 Td () Tj ET"}},
        {"right, outside ascii",
         [](Page& p) { p.text_right(false, DARK, "\xC2\xB0", 100, 0, 10); },
         {"0.059 0.106 0.176 rg", "BT /F1 10.0 Tf 94.44 792.00 Td (?) Tj ET"}},
        {"heading",
         [](Page& p) { p.heading("Key results (ideal)", 300); },
         {"0.360 0.420 0.510 rg", "BT /F2 8.5 Tf 40.00 492.00 Td (KEY RESULTS \\(IDEAL\\)) Tj ET",
          "0.820 0.850 0.890 RG 0.60 w", "40.00 488.00 m 572.00 488.00 l S"}},
        {"polyline",
         [](Page& p) {
             const Point points[] = {{344, 100}, {351.724, 90.5}, {359.4, 80}};
             p.polyline(points, {0.165, 0.471, 0.839});
         },
         {"0.165 0.471 0.839 RG 1.40 w", "1 j 1 J", "344.00 692.00 m", "351.72 701.50 l", "359.40 712.00 l", "S"}},
        {"polyline of one point",
         [](Page& p) {
             // One point makes no line, so not even the colour is written.
             const Point points[] = {{344, 100}};
             p.polyline(points, DARK);
         },
         {}},
        {"raw forms",
         [](Page& p) {
             p.fill_colour({1, 1, 1});
             p.fill_rectangle(0, 731.5, 612, 2.5);
             p.stroke_settings({0.82, 0.85, 0.89}, 0.5);
             p.line(40, 46, 572, 46);
             p.two_colour_text(18, 40, 756, {1, 1, 1}, "AB", {0.949, 0.333, 0.106}, "CD");
         },
         {"1.000 1.000 1.000 rg", "0.00 731.50 612.00 2.50 re f", "0.820 0.850 0.890 RG 0.50 w",
          "40.00 46.00 m 572.00 46.00 l S",
          "BT /F2 18.0 Tf 40.00 756.00 Td 1.000 1.000 1.000 rg (AB) Tj 0.949 0.333 0.106 rg (CD) Tj ET"}},
    };
    for (const auto& c : cases) {
        Page page;
        c.draw(page);
        EXPECT_EQ(lines_of(page), c.lines) << c.what;
    }
}

// The offset of "N 0 obj" in the file, or npos.
std::size_t object_offset(const std::string& file, int number) {
    // The line feed in front keeps a number from matching the tail of a longer one, and the added
    // 1 steps past it. A miss gives 0, because npos + 1 wraps round.
    return file.find("\n" + std::to_string(number) + " 0 obj\n") + 1;
}

TEST(PdfFile, ObjectsSitAtTheOffsetsTheCrossReferenceTableGives) {
    Page empty;
    Page drawn;
    drawn.text(false, DARK, "line \xE2\x82\xAC (x)", 40, 88, 18);
    drawn.heading("Burn rate", 500);
    for (const Page* page : {&empty, &drawn}) {
        const std::string file = assemble(*page);
        ASSERT_EQ(file.substr(0, 9), "%PDF-1.4\n");
        const std::string stream = page->content();
        std::vector<std::size_t> offsets;
        for (int number = 1; number <= 6; ++number) offsets.push_back(object_offset(file, number));
        EXPECT_EQ(offsets[0], 9u);
        EXPECT_EQ(offsets[1], 58u);
        EXPECT_EQ(offsets[2], 115u);
        EXPECT_EQ(offsets[3], 251u);
        const std::size_t table = file.find("xref\n");
        // Without content the sizes are fixed: object 4 at 251, plus 8 bytes for its first line,
        // 23 for the dictionary and stream lines and 17 for the closing lines, puts object 5 at
        // 299.
        if (stream.empty()) {
            EXPECT_EQ(offsets[4], 299u);
            EXPECT_EQ(offsets[5], 396u);
            EXPECT_EQ(table, 498u);
        }
        // The table lists the offsets found, and startxref names the table.
        std::string entries = "xref\n0 7\n0000000000 65535 f \n";
        for (const std::size_t offset : offsets) {
            const std::string number = std::to_string(offset);
            // A PDF table entry is exactly 20 bytes long, with the offset padded to ten digits: 58
            // becomes 0000000058.
            entries += std::string(10 - number.size(), '0') + number + " 00000 n \n";
        }
        EXPECT_EQ(file.substr(table, entries.size()), entries);
        EXPECT_EQ(file.substr(table + entries.size()),
                  "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
        // /Length counts the stream up to "endstream", its last line feed included.
        const std::string head = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n";
        // The 8 skips "4 0 obj" and its line feed.
        ASSERT_EQ(file.substr(offsets[3] + 8, head.size()), head);
        EXPECT_EQ(file.substr(offsets[3] + 8 + head.size(), stream.size() + 17), stream + "endstream\nendobj\n");
        // The euro sign drawn above must have been replaced before it reached the stream, or its
        // bytes would fail here.
        for (const char c : stream) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte == 10 || (byte >= 32 && byte <= 126)) << int(byte);
        }
    }
}

}  // namespace
