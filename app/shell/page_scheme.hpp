#pragma once
#include <webkit2/webkit2.h>

namespace ombrel_lib {

// Serves the page scheme from the compiled-in assets, markup with the content security policy; any
// other path, or another host, is not found. Downloads are refused.
void register_page_scheme(WebKitWebContext* context);

}  // namespace ombrel_lib
