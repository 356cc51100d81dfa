#pragma once
// Turning the main loop and running script in a web view, for the window tests.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tavix_core/json.hpp"

namespace page_driver {

namespace json = tavix_core::json;
using namespace std::chrono_literals;

// Turns the main loop until `done` holds or the time is up (generous: a loaded machine starts web
// processes slowly).
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

inline void spin_for(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    spin_until([&] { return std::chrono::steady_clock::now() > until; }, time + 1s);
}

inline bool page_loaded(WebKitWebView* view) {
    return view != nullptr && !webkit_web_view_is_loading(view) &&
           webkit_web_view_get_estimated_load_progress(view) >= 1.0;
}

struct PageResult {
    bool ok;
    json::Value value;
    std::string error;
};

// Runs the body of an async function in the page and waits for what it returns.
inline PageResult run_in_page(WebKitWebView* view, const std::string& body) {
    std::optional<PageResult> result;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto& out = *static_cast<std::optional<PageResult>*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value == nullptr) {
                out = PageResult{false, nullptr, error->message};
                g_error_free(error);
                return;
            }
            gchar* text = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
            out = PageResult{true, json::Value::parse(text), ""};
            g_free(text);
            g_object_unref(value);
        },
        &result);
    EXPECT_TRUE(spin_until([&] { return result.has_value(); })) << body;
    return result.value_or(PageResult{false, nullptr, "no answer"});
}

// What the web view shows now, or null when WebKit could not draw it. The caller destroys the surface.
inline cairo_surface_t* snapshot(WebKitWebView* view) {
    std::optional<cairo_surface_t*> shot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            *static_cast<std::optional<cairo_surface_t*>*>(data) =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        },
        &shot);
    EXPECT_TRUE(spin_until([&] { return shot.has_value(); })) << "no snapshot";
    return shot.value_or(nullptr);
}

}  // namespace page_driver
