/*
 * Builds a style rule that restates the page's font lists after checking them against the fonts on
 * this computer. page_font_rules reads two custom properties from the page's style sheet and gives
 * each list to font_stack::installed_only, with font_family_installed and keyword_font_family as
 * its lookups. Both lookups ask fontconfig for its best match to a name.
 */
#include "app/shell/page_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "app/platform/font_stack.hpp"
#include "app/platform/page_assets.hpp"
#include "tavix_data/built_once.hpp"

namespace ombrel_lib {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The font configuration's pattern for a family name, ready to match.
Pattern family_pattern(std::string_view family) {
    // Copied because a string view need not end with the null that fontconfig expects.
    const std::string name(family);
    Pattern pattern(FcPatternCreate());
    if (!pattern) return pattern;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Matching needs both substitutions done first. This one also adds the configuration's aliases
    // and fallback families to the pattern.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// Fontconfig answers with the nearest font it has, so a match alone does not prove that the family
// is installed.
Pattern best_match(const Pattern& pattern) {
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern.get(), &result));
}

}  // namespace

bool font_family_installed(std::string_view family) {
    const Pattern pattern = family_pattern(family);
    if (!pattern) return true;
    const Pattern match = best_match(pattern);
    // Without an answer the family is kept: leaving a name in costs time, leaving one out could
    // change the page's font.
    if (!match) return true;
    FcValue wanted{};
    FcValueBinding binding{};
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &wanted, &binding) == FcResultMatch; ++i) {
        // Weakly bound names are mere fallbacks. If a missing family is matched by a font that is
        // only such a fallback, no strong name fits and the answer is false.
        if (binding == FcValueBindingWeak || wanted.type != FcTypeString) continue;
        FcChar8* found = nullptr;
        // A font can carry several family names, for example in different languages, and one of
        // them is enough.
        for (int j = 0; FcPatternGetString(match.get(), FC_FAMILY, j, &found) == FcResultMatch; ++j) {
            if (FcStrCmpIgnoreCase(wanted.u.s, found) == 0) return true;
        }
    }
    return false;
}

// Has three kinds of answer: a family name for system-ui, an empty string for a ui- keyword that
// is not installed, and nothing otherwise. So a missing "ui-monospace" gives the empty string,
// while "monospace" gives nothing.
std::optional<std::string> keyword_font_family(std::string_view keyword) {
    if (keyword.starts_with("ui-")) return font_family_installed(keyword) ? std::nullopt : std::optional<std::string>("");
    if (keyword != "system-ui") return std::nullopt;
    const Pattern pattern = family_pattern(keyword);
    if (!pattern) return std::nullopt;
    const Pattern match = best_match(pattern);
    FcChar8* found = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &found) != FcResultMatch) return std::nullopt;
    // Copied, because found points into the match, which is freed on return.
    return std::string(reinterpret_cast<const char*>(found));
}

const std::string& page_font_rules() {
    static tavix_data::BuiltOnce<std::string> rules;
    return rules.get([] {
        const auto style_sheet = serve_page("/styles.css").body;
        std::string declarations;
        for (const std::string_view property : {"--font-ui", "--font-mono"}) {
            const auto list = font_stack::declared_value(style_sheet, property);
            // A property the style sheet does not declare is left out; with neither declared the
            // whole result is an empty string.
            if (!list) continue;
            declarations +=
                std::string(property) + ": " + font_stack::installed_only(*list, font_family_installed, keyword_font_family) + "; ";
        }
        // Twice :root, so these win over the page's own :root rule whatever the order of the sheets.
        return declarations.empty() ? std::string() : ":root:root { " + declarations + "}";
    });
}

}  // namespace ombrel_lib
