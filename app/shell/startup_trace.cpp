/*
 * Writes timed start-up marks to standard error when tracing was asked for at launch. One flag,
 * set from the arguments, governs everything: while it is off, marks return at once and no script
 * or signal handler is installed. Marks come from direct calls, from the window's map event and
 * from a script in the page, whose messages end in the same mark function. The arguments must
 * therefore be read before the window and page are watched.
 */
#include "app/shell/startup_trace.hpp"

#include <cstdio>
#include <ctime>
#include <string>

namespace ombrel_lib::startup_trace {
namespace {

// A plain bool is enough, because run() sets it before it starts the context thread.
bool tracing = false;
// Must match the handler name written out in page_script, or the page's marks go nowhere.
constexpr const char* trace_channel = "ombrelStartupTrace";

// Two frames after the content is in: the first frame with the page drawn has been handed to the
// compositor. The start-up order marks on the body when the Formulation view has its ingredient list,
// recipe and presets drawn (data-formulation, likewise two frames on) and when it ends (data-startup).
constexpr const char* page_script = R"((() => {
  const post = (name) => window.webkit.messageHandlers.ombrelStartupTrace.postMessage(name);
  const afterTwoFrames = (name) => requestAnimationFrame(() => requestAnimationFrame(() => post(name)));
  const painted = () => afterTwoFrames('first-paint');
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', painted, { once: true });
  } else {
    painted();
  }
  let drawn = false;
  const observer = new MutationObserver(() => {
    if (!drawn && document.body && document.body.dataset.formulation === 'drawn') {
      drawn = true;
      afterTwoFrames('formulation-drawn');
    }
    const state = document.body && document.body.dataset.startup;
    if (state !== 'done' && state !== 'stopped') return;
    observer.disconnect();
    post(state === 'done' ? 'startup-done' : 'startup-stopped');
  });
  observer.observe(document.documentElement, { attributes: true, subtree: true, attributeFilter: ['data-startup', 'data-formulation'] });
})();)";

// Messages that are not strings are ignored. The converted name is a fresh copy, freed here once
// it is printed.
void on_page_mark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* name = jsc_value_to_string(value);
    mark(name);
    g_free(name);
}

// FALSE lets the event's other handlers run.
gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    mark("window-mapped");
    return FALSE;
}

}  // namespace

void enable_if_asked(int argc, char** argv) {
    // Starts at 1 to pass over the program's name. The whole argument must match, so
    // "--trace-startup=1" does not count.
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == option) tracing = true;
    }
}

void mark(std::string_view name) {
    if (!tracing) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The name need not end in a null, hence the explicit length. Nanoseconds are cut to
    // microseconds and padded to six digits: 12 s and 3450000 ns print as 12.003450.
    std::fprintf(stderr, "startup-trace %.*s %lld.%06ld\n", static_cast<int>(name.size()), name.data(),
                 static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
    std::fflush(stderr);
}

void watch_window(GtkWidget* window) {
    if (!tracing) return;
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
}

void watch_page(WebKitUserContentManager* content) {
    if (!tracing) return;
    // Injected at document start, so the observer is in place before the page's own scripts can
    // set the attributes it watches.
    WebKitUserScript* script = webkit_user_script_new(page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, trace_channel);
    g_signal_connect(content, (std::string("script-message-received::") + trace_channel).c_str(),
                     G_CALLBACK(on_page_mark), nullptr);
}

}  // namespace ombrel_lib::startup_trace
