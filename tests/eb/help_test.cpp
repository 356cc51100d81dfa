/*
 * Checks the help pages shown for registry fields, from raw Markdown to the sections a reader
 * sees. for_method is tried alone on small bodies; field_help is then tried on real pages, where
 * it cuts a page into titled sections and narrows them to one method's subsection. The last test
 * walks the built-in registry and holds each page to the layout in HEADINGS and to its entry in
 * outlines(). A new field therefore needs a page, an outline entry and a new key count together.
 */
#include "tavix_eb/help.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_eb/fields.hpp"

namespace {

using namespace tavix_eb::help;

// Compared as a whole list with each page's "## " headings, so spelling, number and order all
// count.
const std::vector<std::string> HEADINGS = {
    "What it is", "Why this model needs it", "How to determine it", "How sensitive the result is",
    "Example",    "Common mistakes"};

// The line ends are dropped, and a final newline adds no empty line: "a\n" gives one line and an
// empty text gives none.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Text with each run of white space made one space, as the pop-over flows it.
std::string flowing(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        // Skips a blank at the start or after a space already written, so "a\n   b" becomes "a b".
        // A single space can remain at the end.
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// Returns a reference into the given help, so it lives no longer than that object. Callers that
// pass a temporary must copy the body, or finish with it, within the same statement.
const Section& section(const FieldHelp& help, std::string_view title) {
    for (const Section& section : help.sections) {
        if (section.title == title) return section;
    }
    // Static, so that the reference returned after a failed search stays valid and the test can go
    // on to report its other checks.
    static const Section none{};
    ADD_FAILURE() << "no section " << title << " on " << help.key;
    return none;
}

TEST(ForMethod, NarrowsABodyToTheMethodsSubsectionOrTheDefault) {
    // M-LR appears twice and M-MA has a heading but no text. Text before the first heading, here
    // "Before.", is dropped once a subsection is chosen, and the blank lines around the chosen
    // text go too.
    const std::string body = "Before.\n### M-LR\nLR text.\n### default\nDefault text.\n### M-MA\n\n### M-LR\nLater LR.";
    const std::string no_default = "Intro.\n### M-LR\nLR text.\n### M-MA\nMA text.";
    const struct {
        std::string body;
        std::string method;
        std::string expected;
    } cases[] = {
        {body, "M-LR", "Later LR."},  // a later subsection of one heading replaces the earlier
        {body, "m-lr", "Later LR."},  // ASCII letters in either case
        {body, "M-MA", ""},           // a matching subsection without text
        {body, "M-KG", "Default text."},
        {body, "", "Default text."},
        {body, " M-LR", "Default text."},  // compared as given
        {no_default, "M-KG", no_default},  // neither a match nor a default: the body whole
        {no_default, "M-MA", "MA text."},
        {"Plain text without subsections.", "M-LR", "Plain text without subsections."},
    };
    // The choice runs from a matching heading, to the default subsection, to the whole body with
    // its headings. An empty match still counts as a match, so M-MA gives "" and does not fall
    // back to the default.
    for (const auto& c : cases) EXPECT_EQ(for_method(c.body, c.method), c.expected) << c.method << " in " << c.body;
}

TEST(FieldHelpPages, APageIsCutIntoItsSixSectionsNarrowedToTheMethod) {
    const FieldHelp density = field_help("rho_p", "");
    EXPECT_EQ(density.key, "rho_p");
    EXPECT_EQ(density.title, "Propellant density");
    EXPECT_FALSE(density.missing);
    ASSERT_EQ(density.sections.size(), 6u);
    for (std::size_t index = 0; index < HEADINGS.size(); ++index)
        EXPECT_EQ(density.sections[index].title, HEADINGS[index]);
    // Narrowing keeps the text of one subsection without its heading, so no "###" may be left in
    // the body.
    EXPECT_EQ(section(density, "Why this model needs it").body.find("###"), std::string::npos);

    const std::string lr = section(field_help("T_flame", "M-LR"), "Why this model needs it").body;
    const std::string fallback = section(field_help("T_flame", "default"), "Why this model needs it").body;
    // Without this check the comparisons below would also pass if the method were ignored and
    // every call gave the same text.
    EXPECT_NE(lr, fallback);
    EXPECT_EQ(section(field_help("T_flame", "m-lr"), "Why this model needs it").body, lr);
    // M-MP has its own subsection on the mu_gas page but none here, so it falls back like an
    // unknown method. The word default can itself be asked for, in either case.
    for (const std::string_view method : {"M-MP", "default", "DEFAULT", "", "M-XX"}) {
        EXPECT_EQ(section(field_help("T_flame", method), "Why this model needs it").body, fallback) << method;
    }
}

// Keys are matched exactly, unlike methods: other case, a prefix, a path or a file name all find
// nothing. A miss is an ordinary result and not an error, with the key standing in for the title
// and no sections.
TEST(FieldHelpPages, AKeyWithoutAPageIsMissingRatherThanLookedFor) {
    for (const std::string_view key :
         {"RHO_P", "rho", "", "fields/rho_p", "../rho_p", "rho_p.md", "field-help/rho_p"}) {
        const FieldHelp help = field_help(key, "M-LR");
        EXPECT_EQ(help.key, key);
        EXPECT_EQ(help.title, key);
        EXPECT_TRUE(help.sections.empty()) << key;
        EXPECT_TRUE(help.missing) << key;
        // The expected JSON is pasted together from the raw key, which works because none of these
        // keys holds a character that JSON must escape.
        EXPECT_EQ(tavix_core::json::dump(to_json(help)), R"({"key":")" + std::string(key) + R"(","title":")" +
                                                             std::string(key) + R"(","sections":[],"missing":true})");
    }
}

// What each page's routes must say they earn, and the subsections its model part holds.
struct Outline {
    std::string title;
    // Gathered from the whole page in order, so a "### " heading in any other section, or two in a
    // different order, breaks the match.
    std::vector<std::string> subsections;
    // A set, since the routes may name their provenances in any order and more than once. Empty
    // means that the routes must not speak of earning at all.
    std::set<std::string> earns;
};

const std::map<std::string, Outline>& outlines() {
    static const std::map<std::string, Outline> table = {
        {"rho_p", {"Propellant density", {"default"}, {"measured", "estimated"}}},
        {"burn_rate_law", {"Burn-rate law", {"default"}, {"fitted", "measured", "literature"}}},
        {"cstar", {"Characteristic velocity", {"default"}, {"computed", "measured"}}},
        {"T_flame", {"Flame temperature", {"M-LR", "M-MA", "M-KG", "default"}, {"computed", "literature"}}},
        {"cp_gas", {"Gas specific heat", {"M-LR", "M-MA", "M-KG", "default"}, {"computed"}}},
        {"mu_gas", {"Gas viscosity", {"M-LR", "M-MP", "M-MA", "M-KG", "default"}, {"computed", "estimated"}}},
        {"Pr", {"Prandtl number", {"M-LR", "M-MA", "M-KG", "default"}, {"computed", "estimated"}}},
        {"lambda_gas", {"Gas thermal conductivity", {"M-MA", "M-KG", "default"}, {"computed"}}},
        {"M_gas_kg_per_kmol", {"Gas molecular weight", {"M-KG", "default"}, {"computed"}}},
        {"gamma", {"Ratio of specific heats", {"M-KG", "default"}, {"computed"}}},
        {"T_surface",
         {"Burning-surface temperature", {"M-LR", "M-MA", "M-KG", "default"}, {"literature", "measured", "estimated"}}},
        {"c_solid",
         {"Solid propellant specific heat",
          {"M-LR", "M-MA", "M-KG", "default"},
          {"measured", "literature", "computed", "estimated"}}},
        {"k_solid", {"Solid thermal conductivity", {"default"}, {"measured", "literature"}}},
        {"T_initial", {"Grain temperature at firing", {"M-LR", "M-MA", "M-KG", "default"}, {"measured", "estimated"}}},
        {"surface_roughness_m", {"Burning-surface roughness", {"M-MA", "default"}, {}}},
        {"particles", {"Particle size per ingredient line", {"M-KG", "default"}, {"literature", "measured"}}},
        {"G", {"Port mass flux", {"default"}, {"computed"}}},
        {"D_h", {"Hydraulic diameter", {"default"}, {"computed"}}},
        {"P", {"Chamber pressure", {"default"}, {"computed"}}},
        {"r0", {"Base burn rate", {"default"}, {"computed"}}},
        {"Re", {"Reynolds number", {"M-MA", "M-MP", "default"}, {"computed"}}},
        {"L_port", {"Port length", {"M-MA", "default"}, {"computed"}}},
    };
    return table;
}

// UTF-8 characters: every byte but the continuation bytes.
long characters(const std::string& line) {
    // A continuation byte has the top bits 10, which the mask 0xC0 isolates as 0x80. The two bytes
    // of "ρ" therefore count as one character.
    return std::count_if(line.begin(), line.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// A line of the Markdown the pop-over renders: a heading of the page's outline, a paragraph line, a list
// item "- " or "1. ", or an item's indented continuation.
bool renderable(const std::string& line) {
    if (line.empty()) return true;
    // Three levels are allowed, each with a space after the marks; "#### x" and "#x" both fail.
    if (line.starts_with("#")) return line.starts_with("# ") || line.starts_with("## ") || line.starts_with("### ");
    // Quotes, tables, code fences, other bullet marks and indented code are refused. A line that
    // opens in bold passes, because "**" is not "* ", and so does a continuation indented by three
    // spaces.
    for (const std::string_view refused : {">", "|", "```", "* ", "+ ", "\t", "    "}) {
        if (line.starts_with(refused)) return false;
    }
    // Rules out links and images as well as HTML tags. It also bars a plain "<" in the prose, so a
    // comparison has to be put in words.
    return line.find("](") == std::string::npos && line.find('<') == std::string::npos;
}

TEST(FieldHelpPages, EveryPageFollowsTheOutline) {
    // Every field of the registry has its page.
    std::vector<std::string> keys;
    for (const auto& field : tavix_eb::fields::builtin_registry().fields) keys.push_back(field.key);
    // Counted through a set, so a repeated key does not stand in for a lost one.
    ASSERT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 22u);

    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        // at() throws for a key without an entry, so a field added to the registry cannot slip
        // past the outline check.
        const Outline& outline = outlines().at(key);
        const std::string_view text = page_text(key);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('\r'), std::string_view::npos);
        EXPECT_TRUE(text.ends_with("\n"));
        const auto lines = lines_of(text);
        EXPECT_EQ(lines.at(0), "# " + outline.title);
        EXPECT_EQ(lines.at(1), "");
        std::vector<std::string> headings;
        std::vector<std::string> subsections;
        bool paragraph_open = false;
        std::string paragraph;
        // Checks one stretch of lines between blank lines for paired backticks and paired "**"
        // marks. Bold that runs across a blank line fails in both halves: "**a", blank, "b**"
        // leaves one mark in each.
        const auto close_paragraph = [&] {
            EXPECT_EQ(std::count(paragraph.begin(), paragraph.end(), '`') % 2, 0) << paragraph;
            std::size_t bold = 0;
            for (std::size_t at = paragraph.find("**"); at != std::string::npos; at = paragraph.find("**", at + 2))
                ++bold;
            EXPECT_EQ(bold % 2, 0u) << paragraph;
            paragraph.clear();
            paragraph_open = false;
        };
        for (const std::string& line : lines) {
            // Measured in characters rather than bytes, so Greek letters and typographic dashes do
            // not shorten the allowed line.
            EXPECT_LE(characters(line), 78) << line;
            EXPECT_TRUE(renderable(line)) << line;
            // "### " does not match here, since its third character is "#" and not a space; the
            // two lists stay separate.
            if (line.starts_with("## ")) headings.push_back(line.substr(3));
            if (line.starts_with("### ")) subsections.push_back(line.substr(4));
            if (line.empty()) {
                if (paragraph_open) close_paragraph();
            } else {
                paragraph += line + "\n";
                paragraph_open = true;
            }
        }
        // The closing newline yields no empty line from lines_of, so the last paragraph is still
        // open after the loop and would otherwise go unchecked.
        close_paragraph();
        EXPECT_EQ(headings, HEADINGS);
        EXPECT_EQ(subsections, outline.subsections);

        const FieldHelp help = field_help(key, "");
        EXPECT_EQ(help.title, outline.title);
        ASSERT_EQ(help.sections.size(), 6u);
        for (const Section& section : help.sections) {
            EXPECT_FALSE(section.title.starts_with("#")) << section.title;
            EXPECT_FALSE(section.body.empty()) << section.title;
            EXPECT_FALSE(section.body.starts_with("\n") || section.body.ends_with("\n")) << section.title;
        }

        // Routes: a numbered list, each opening in bold; together they name the provenances they earn.
        const std::string routes = section(help, "How to determine it").body;
        std::set<std::string> earned;
        int number = 0;
        for (const std::string& line : lines_of(routes)) {
            // Lines indented by three spaces continue an item. Whatever else is not blank must
            // open the next one, so the numbers run 1, 2, 3 without a gap and no loose paragraph
            // may follow the list.
            if (line.empty() || line.starts_with("   ")) continue;
            ++number;
            EXPECT_TRUE(line.starts_with(std::to_string(number) + ". **")) << line;
        }
        EXPECT_GE(number, 1);
        // A name counts when it stands in backticks, not when it is an ordinary word in the prose.
        // The list is wider than the outlines use: a page naming synthetic or fictitious fails,
        // because no outline expects them.
        for (const std::string_view name :
             {"measured", "fitted", "computed", "literature", "estimated", "synthetic", "fictitious"}) {
            if (routes.find("`" + std::string(name) + "`") != std::string::npos) earned.insert(std::string(name));
        }
        EXPECT_EQ(earned, outline.earns);
        if (outline.earns.empty()) {
            EXPECT_EQ(routes.find("Earns"), std::string::npos);
        }

        const std::string example = section(help, "Example").body;
        EXPECT_NE(example.find("**TESTOLITE-C"), std::string::npos);
        EXPECT_NE(example.find("TESTOLITE-S"), std::string::npos);
        // Searched in the unflowed body, so the sentence must stand on one line of the page, in
        // bold and word for word.
        EXPECT_NE(example.find("**TESTOLITE-C and TESTOLITE-S are fictitious.**"), std::string::npos);
    }
    // Computed at prediction: nothing to enter.
    for (const std::string_view key : {"G", "D_h", "P", "r0", "Re", "L_port"}) {
        // These values come from the prediction itself, so the first route must open by telling
        // the reader so.
        EXPECT_TRUE(section(field_help(key, ""), "How to determine it").body.starts_with("1. **Nothing to enter.**"))
            << key;
    }
    // The estimated viscosity is a power law in temperature.
    EXPECT_NE(flowing(section(field_help("mu_gas", ""), "How to determine it").body)
                  .find("power-law fit of viscosity against temperature"),
              std::string::npos);
}

}  // namespace
