/*
 * Carries command calls from the page's script to the dispatcher and brings the answers back.
 * Construction puts a fresh token into the bridge script, installs that script for the program's
 * own page and registers the message handler. A call then goes through on_message to receive,
 * which checks the shown page, the size of the text and the token before it passes the command on
 * with a callback that keeps the reply channel open. attach has to supply a view first, because
 * receive refuses calls while there is none.
 */
#include "app/shell/bridge.hpp"

#include <array>
#include <optional>
#include <random>

#include "app/platform/page_assets.hpp"
#include "ombrel_bridge_script.hpp"
#include "tavix_core/fault.hpp"

namespace ombrel_lib {
namespace {

constexpr std::string_view token_mark = "@OMBREL_BRIDGE_TOKEN@";
constexpr const char* refusal = "Only Ombrel's own page may call its commands.";

// Each digit takes the low four bits of one draw, so 32 digits carry 128 bits. Hex digits also
// need no escaping where they are put into the script text.
std::string new_token() {
    std::random_device random;
    std::string token;
    constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += hex[random() & 15u];
    return token;
}

// Replaces the first mark only, so the script must hold its token in one place. A missing script
// or mark is thrown as a program fault, which ends the construction of the Bridge.
std::string bridge_script(const std::string& token) {
    const auto source = bridge_files::find("bridge.js");
    if (!source) throw tavix_core::ProgramFault("the bridge script is not compiled in");
    std::string script(*source);
    const auto at = script.find(token_mark);
    if (at == std::string::npos) throw tavix_core::ProgramFault("the bridge script has no place for its token");
    return script.replace(at, token_mark.size(), token);
}

// Holds a call's reply channel until the answer is ready; a reply never sent is answered undefined by WebKit.
struct PendingReply {
    // The answer is made in the context the call's value came in.
    PendingReply(WebKitScriptMessageReply* message_reply, JSCValue* message)
        : reply(webkit_script_message_reply_ref(message_reply)),
          context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
    // Gives back the two references taken in the constructor. It runs when the last holder of the
    // shared pointer lets go, whether or not an answer was sent.
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    // A copy would release the same two references a second time.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const Outcome& outcome) const {
        // {"ok":true,"result":...} or {"ok":false,"error":"..."}; the result's text goes in as it is.
        std::string message;
        if (outcome.ok()) {
            message = R"({"ok":true,"result":)";
            outcome.append_result(message);
        } else {
            message = R"({"ok":false,"error":)" + json::quote(outcome.error());
        }
        message += '}';
        // The page receives the JSON as one string value, not as an object.
        JSCValue* value = jsc_value_new_string(context, message.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

}  // namespace

Bridge::Bridge(WebKitUserContentManager* content, Dispatcher& dispatcher, std::shared_ptr<Host> host)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      dispatcher_(dispatcher),
      host_(std::move(host)),
      token_(new_token()) {
    const auto script = bridge_script(token_);
    // The script is injected only where the address matches this pattern. The list handed to
    // WebKit ends with a null pointer.
    const std::string page_pattern = page_uri("/*");
    const std::array<const char*, 2> allowed{page_pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed.data(), nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, channel, nullptr);
    // The part after the colons must be the same name as channel, or the calls would never reach
    // on_message.
    handler_ = g_signal_connect(content_, "script-message-with-reply-received::ombrel", G_CALLBACK(on_message), this);
}

// The signal handler and the weak pointer both refer to this object, so both are removed before it
// goes. Otherwise a later message, or the end of the view, would touch freed memory.
Bridge::~Bridge() {
    g_signal_handler_disconnect(content_, handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_, channel);
    if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_object_unref(content_);
}

void Bridge::attach(WebKitWebView* view) {
    // The view is not owned. The weak pointer sets view_ to null when the view goes, and receive
    // then refuses every call.
    view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

// The script's value is what _emit returns, which the close guard reads as a count of listeners.
// Before the global exists the value is undefined instead of an error. The event "close-requested"
// with a null payload ends in _emit("close-requested",null).
std::string Bridge::event_script(std::string_view event, const json::Value& payload) {
    return "window.__OMBREL__ && window.__OMBREL__._emit(" + json::quote(event) + "," + json::dump(payload) + ");";
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer bridge) {
    static_cast<Bridge*>(bridge)->receive(value, reply);
    // TRUE tells WebKit that the message is taken care of; the reply itself may follow later.
    return TRUE;
}

void Bridge::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The shown page must be the program's own: another origin in the main frame never gets an answer.
    const char* shown = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    if (shown == nullptr || !is_page_uri(shown) || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, refusal);
        return;
    }
    gchar* text = jsc_value_to_string(value);
    std::optional<json::Document> document;
    // A view into text, so text is freed only after the parser has read it, and once on each path.
    const std::string_view call_text(text);
    if (call_text.size() > CALL_TEXT_LIMIT) {
        g_free(text);
        webkit_script_message_reply_return_error_message(reply, std::string(CALL_TOO_LARGE).c_str());
        return;
    }
    // Text that does not parse leaves a null message, which the token check below refuses like a
    // wrong token.
    if (auto parsed = json::parse_document(call_text)) document.emplace(std::move(*parsed));
    g_free(text);
    json::Value message = document ? std::move(document->value) : json::Value();
    // The token lives only in the script installed in the page's main frame.
    if (!message.is_object() || !message.contains("token") || message["token"] != token_) {
        webkit_script_message_reply_return_error_message(reply, refusal);
        return;
    }
    // From here on errors go back as {"ok":false,...} answers, no longer as errors of the message
    // reply.
    auto pending = std::make_shared<PendingReply>(reply, value);
    if (!message.contains("cmd") || !message["cmd"].is_string()) {
        pending->answer(Outcome::failure("A command call must name its command."));
        return;
    }
    // A call without args is passed on with an empty object.
    auto args = message.contains("args") ? std::move(message["args"]) : json::Value::object();
    // The callback shares ownership of the pending reply, so the channel stays open for as long as
    // the dispatcher keeps the callback.
    dispatcher_.call({message["cmd"].get<std::string>(), std::move(args), host_,
                      [pending](const Outcome& outcome) { pending->answer(outcome); },
                      repeated_keys_under(*document, "/args")});
}

}  // namespace ombrel_lib
