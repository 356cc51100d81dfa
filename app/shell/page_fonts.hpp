#pragma once
#include <string>
#include <string_view>

namespace ombrel_lib {

// Whether the system's font configuration provides `family`: a font of that family, or of one the
// configuration binds to it strongly (a metric-compatible stand-in such as Liberation Sans for Arial),
// the rule the web view follows when it takes a family from a font list.
bool font_family_installed(std::string_view family);

// Style rules that give the page's font lists (--font-ui, --font-mono) without the families this
// system does not have, so the web view does not look each of them up again and again while it lays
// out the page; empty when the page declares neither. Built once; the first caller builds it, so
// calling it early on a worker has it ready for the window.
const std::string& page_font_rules();

}  // namespace ombrel_lib
