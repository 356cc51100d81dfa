#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace ombrel_lib {

// Keeps the web view on the program's own page: a navigation of any frame to another origin is
// refused, and a web address the user follows is handed to `open_external` (the user's browser).
// New windows are never opened; the context menu offers nothing that would open or download.
void guard_navigation(WebKitWebView* view, const std::function<void(const std::string& uri)>* open_external);

}  // namespace ombrel_lib
