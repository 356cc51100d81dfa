/*
 * Turns a window's close request into an event for the page, and closes the window when the page
 * does not take it. guard_close ties four signal handlers to one shared WindowState. on_delete
 * sends the event and starts a timer, and whichever of on_delivered and on_no_answer comes first
 * settles the Delivery. When the page has heard the event, nothing here closes the window.
 */
#include "app/shell/close_guard.hpp"

#include <memory>

#include "app/platform/lifecycle.hpp"
#include "app/platform/page_assets.hpp"
#include "app/shell/bridge.hpp"

namespace ombrel_lib {
namespace {

// What the guard knows of one window; shared with the deliveries still in flight.
struct WindowState {
    // Both null once the window is destroyed.
    GtkWidget* window;
    // Neither pointer holds a reference, so on_destroy must clear them before a late delivery
    // looks at them.
    WebKitWebView* view;
    // Set when the web process ends and cleared when a new load is committed.
    bool web_process_gone = false;
};

// One "close-requested" event on its way to the page.
struct Delivery {
    std::shared_ptr<WindowState> state;
    // Set by the first of the answer and the time limit; the second then leaves the window alone.
    bool settled = false;
};

using StateHandle = std::shared_ptr<WindowState>;
using DeliveryHandle = std::shared_ptr<Delivery>;

// Destroying the widget does not send "delete-event", so on_delete is not asked again.
void close_now(WindowState& state) {
    if (state.window != nullptr) gtk_widget_destroy(state.window);
}

bool page_can_hear(const WindowState& state) {
    if (state.view == nullptr || state.web_process_gone) return false;
    if (!webkit_web_view_get_is_web_process_responsive(state.view)) return false;
    const char* shown = webkit_web_view_get_uri(state.view);
    return shown != nullptr && is_page_uri(shown);
}

// The event script answers with the number of listeners that received the event.
void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes over the handle made in on_delete and frees it on return.
    const std::unique_ptr<DeliveryHandle> delivery(static_cast<DeliveryHandle*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A script error, an undefined value and a count of 0 all mean unheard and let the close go
    // on; a count of 2 keeps the window.
    const bool heard = value != nullptr && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    // Checked only after the result has been collected and freed, which is needed even when the
    // time limit came first.
    if ((*delivery)->settled) return;
    (*delivery)->settled = true;
    if (!heard) close_now(*(*delivery)->state);
}

gboolean on_no_answer(gpointer data) {
    auto& delivery = *static_cast<DeliveryHandle*>(data);
    if (!delivery->settled) {
        delivery->settled = true;
        close_now(*delivery->state);
    }
    // Removing the source makes GLib call drop_delivery, which frees the timer's handle.
    return G_SOURCE_REMOVE;
}

void drop_delivery(gpointer data) {
    std::unique_ptr<DeliveryHandle>(static_cast<DeliveryHandle*>(data));
}

// FALSE lets GTK go on and destroy the window; TRUE keeps it open.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    const StateHandle& state = *static_cast<StateHandle*>(data);
    if (!CLOSE_GUARD.load()) return FALSE;
    if (!page_can_hear(*state)) return FALSE;
    auto delivery = std::make_shared<Delivery>(Delivery{state});
    const auto script = Bridge::event_script("close-requested", nullptr);
    // The script and the timer each get a handle of their own, so either may finish last.
    webkit_web_view_evaluate_javascript(state->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_delivered, new DeliveryHandle(delivery));
    // The timer is not cancelled by an answer; it still fires after 5000 ms and finds the delivery
    // settled.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(page_answer_limit.count()), on_no_answer,
                       new DeliveryHandle(delivery), drop_delivery);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    (*static_cast<StateHandle*>(data))->web_process_gone = true;
}

// A page loaded again runs in a working web process.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) (*static_cast<StateHandle*>(data))->web_process_gone = false;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& state = **static_cast<StateHandle*>(data);
    state.window = nullptr;
    state.view = nullptr;
}

void drop_state(gpointer data, GClosure*) {
    std::unique_ptr<StateHandle>(static_cast<StateHandle*>(data));
}

// Each connection owns one StateHandle, freed through drop_state when the connection ends. The
// state therefore lives until the last handler or delivery is gone.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler, const StateHandle& state) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new StateHandle(state), drop_state, GConnectFlags{});
}

}  // namespace

void guard_close(GtkWindow* window, WebKitWebView* view) {
    auto state = std::make_shared<WindowState>(WindowState{GTK_WIDGET(window), view});
    connect(window, "delete-event", on_delete, state);
    connect(window, "destroy", on_destroy, state);
    connect(view, "web-process-terminated", on_web_process_terminated, state);
    connect(view, "load-changed", on_load_changed, state);
}

}  // namespace ombrel_lib
