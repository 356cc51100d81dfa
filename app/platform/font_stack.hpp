#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// CSS font lists ("font-family" values) as the page's style sheet declares them.
namespace ombrel_lib::font_stack {

struct Family {
    // Unquoted, inner white space as one space.
    std::string name;
    // A generic family (sans-serif, system-ui, monospace, ...), which the engine always resolves.
    bool generic;
};

// The families of a list, in order. Quoted names keep their text; unquoted ones are read as CSS reads
// them, and the generic keywords among them are marked.
std::vector<Family> parse(std::string_view list);

// The list as CSS text: generic families as keywords, every other name quoted.
std::string text(const std::vector<Family>& families);

// The value of the first declaration of `property` (a custom property such as "--font-ui") in a style
// sheet, white space collapsed; nothing when the sheet does not declare it.
std::optional<std::string> declared_value(std::string_view style_sheet, std::string_view property);

// The list without the named families `installed` says this system cannot provide. Such a family
// never draws a glyph, so the fonts the page shows stay the same; the web engine only stops looking
// each of them up again for every text style and every character its chosen font lacks.
//
// `keyword`, when given, says what the engine does with a generic keyword (given in lower case, as CSS
// reads it whatever its case): nothing to keep the
// keyword, a family name to put in its place (the family the engine would draw with), or an empty
// name to leave it out. A family named twice is kept where it first appears.
using KeywordFamily = std::function<std::optional<std::string>(std::string_view keyword)>;
std::string installed_only(std::string_view list, const std::function<bool(std::string_view family)>& installed,
                           const KeywordFamily& keyword = {});

}  // namespace ombrel_lib::font_stack
