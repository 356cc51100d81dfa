#pragma once

#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Start-up marks for bench/startup. Off unless the program is started with --trace-startup; then each
// mark is one line on standard error, "startup-trace NAME SECONDS", SECONDS on the system's monotonic
// clock so a script that started the program can subtract its own launch time.
namespace ombrel_lib::startup_trace {

// The option's long name, as GApplication's option table takes it, and as it is typed.
inline constexpr char option_name[] = "trace-startup";
inline constexpr std::string_view option = "--trace-startup";

// Turns the marks on when `option` is among the arguments.
void enable_if_asked(int argc, char** argv);
void mark(std::string_view name);

// "window-mapped" when the window is first mapped.
void watch_window(GtkWidget* window);
// "first-paint" once the page's first frame after its content is drawn, and "startup-done" (or
// "startup-stopped") when the page's start-up order has finished.
void watch_page(WebKitUserContentManager* content);

}  // namespace ombrel_lib::startup_trace
