#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/platform/dispatcher.hpp"

namespace ombrel_lib {

// Carries the page's command calls to the dispatcher and its answers back. It installs the page's
// global `__OMBREL__` at document start in the main frame of the program's own page, and accepts a call
// only while that page is shown and only with the token the installed script carries.
class Bridge {
public:
    Bridge(WebKitUserContentManager* content, Dispatcher& dispatcher, std::shared_ptr<Host> host);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The view whose page may call; the bridge forgets it when it is destroyed.
    void attach(WebKitWebView* view);

    // The script that hands an event to the page's listeners.
    static std::string event_script(std::string_view event, const json::Value& payload);

    // The name of the script message handler: window.webkit.messageHandlers.ombrel
    static constexpr const char* channel = "ombrel";

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer bridge);
    void receive(JSCValue* value, WebKitScriptMessageReply* reply);

    WebKitUserContentManager* content_;
    WebKitWebView* view_ = nullptr;
    Dispatcher& dispatcher_;
    std::shared_ptr<Host> host_;
    std::string token_;
    gulong handler_ = 0;
};

}  // namespace ombrel_lib
