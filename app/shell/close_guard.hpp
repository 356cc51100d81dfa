#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace ombrel_lib {

// How long the page has to take a "close-requested" event before the close goes through after all.
inline constexpr std::chrono::milliseconds page_answer_limit{5000};

// Acts on the window's close requests once CLOSE_GUARD is set: each request becomes one "close-requested"
// event for the page, and the window stays so the page can ask about unsaved work. The guard never traps
// the user: when the page cannot be told (its web process has crashed or stopped answering, another page
// is shown, or nothing in the page listens) the close goes through.
void guard_close(GtkWindow* window, WebKitWebView* view);

}  // namespace ombrel_lib
