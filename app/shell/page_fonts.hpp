#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_lib {

// Whether the system's font configuration provides `family`: a font of that family, or of one the
// configuration binds to it strongly (a metric-compatible stand-in such as Liberation Sans for Arial),
// the rule the web view follows when it takes a family from a font list.
bool font_family_installed(std::string_view family);

// What the web view does with a generic keyword of a font list (in lower case), for
// font_stack::installed_only. It takes system-ui as the family the font configuration gives for that
// name, looking it up for every text style: that family takes its place and draws the same. It knows
// no ui-monospace, ui-serif, ui-sans-serif or ui-rounded and passes over them as it does an absent
// family: they are left out. The other keywords stay.
std::optional<std::string> keyword_font_family(std::string_view keyword);

// Style rules that give the page's font lists (--font-ui, --font-mono) without the families this
// system does not have, so the web view does not look each of them up again and again while it lays
// out the page; empty when the page declares neither. Built once; the first caller builds it, so
// calling it early on a worker has it ready for the window.
const std::string& page_font_rules();

}  // namespace ombrel_lib
