/*
 * Decides which navigations load in the web view, which go to the user's browser and which are
 * dropped. on_decide_policy lets the program's own page and empty documents load, and refuses
 * other navigations and requests for new windows. What it refuses goes to hand_to_browser, as do
 * the windows asked for through on_create, and that function applies its own conditions before it
 * calls the opener. on_context_menu takes out the menu entries that would lead around these rules.
 */
#include "app/shell/navigation.hpp"

#include <array>
#include <string_view>

#include "app/platform/page_assets.hpp"

namespace ombrel_lib {
namespace {

using Opener = std::function<void(const std::string& uri)>;

// Documents that take their creator's origin and load nothing themselves.
bool is_empty_document(std::string_view uri) {
    // The comparison is exact, so about:blank with a fragment added is not accepted.
    return uri == "about:blank" || uri == "about:srcdoc";
}

bool is_web_address(const char* uri) {
    // Null when the text has no valid scheme, which then counts as no web address. Case is ignored
    // below, so HTTPS: passes, while mailto: and file: do not.
    gchar* scheme = g_uri_parse_scheme(uri);
    const bool web =
        scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    g_free(scheme);
    return web;
}

// Only a web address the user followed from the program's own page goes to the browser.
void hand_to_browser(WebKitWebView* view, WebKitNavigationAction* action, gpointer open_external) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* shown = webkit_web_view_get_uri(view);
    if (uri != nullptr && is_web_address(uri) && webkit_navigation_action_is_user_gesture(action) && shown != nullptr &&
        is_page_uri(shown)) {
        (*static_cast<const Opener*>(open_external))(uri);
    }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer open_external) {
    // FALSE leaves responses to WebKit's own handling. The cast below is valid only for the two
    // navigation types that remain.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request for a new window fails this test even for the page's own address, and is refused
    // below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        (is_page_uri(uri) || is_empty_document(uri))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    hand_to_browser(view, action, open_external);
    // TRUE says that the decision has been made here.
    return TRUE;
}

// window.open: the program has one window.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer open_external) {
    hand_to_browser(view, action, open_external);
    // Null tells WebKit that no new view is made.
    return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    constexpr std::array<WebKitContextMenuAction, 10> removed{
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,  WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,   WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
    };
    // Removing an entry changes the menu's own list, so the loop walks a copy. The copy is
    // shallow: the entries still belong to the menu, and only the list is freed.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* menu_item = static_cast<WebKitContextMenuItem*>(item->data);
        const auto action = webkit_context_menu_item_get_stock_action(menu_item);
        for (const auto unwanted : removed) {
            // The entry may be gone after this call. The loop goes on with the action read before,
            // which can match only once because the list has no duplicates.
            if (action == unwanted) webkit_context_menu_remove(menu, menu_item);
        }
    }
    g_list_free(items);
    // FALSE lets WebKit show the menu with what is left.
    return FALSE;
}

}  // namespace

// The handlers keep the bare pointer, so the opener must live as long as the view can send
// signals. The const_cast only fits it into a gpointer; the handlers read it as const again.
void guard_navigation(WebKitWebView* view, const Opener* open_external) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<Opener*>(open_external));
    g_signal_connect(view, "create", G_CALLBACK(on_create), const_cast<Opener*>(open_external));
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace ombrel_lib
