#include "app/shell/page_scheme.hpp"

#include <exception>
#include <string>

#include "app/platform/config.hpp"
#include "app/platform/page_assets.hpp"

namespace ombrel_lib {
namespace {

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

void serve_request(WebKitURISchemeRequest* request, gpointer policy) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    PageResponse page;
    try {
        page = serve_page(is_page_uri(uri) ? webkit_uri_scheme_request_get_path(request) : "");
    } catch (const std::exception& fault) {
        // A compiled-in file that does not decompress: the load fails with the reason, the program goes on.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, fault.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The assets are compiled in and live as long as the program: the stream borrows them.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page.body.data(), static_cast<gssize>(page.body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status),
                                          page.status == 404 ? "Not Found" : nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(page.content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(page.content_type).c_str());
    if (page.with_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", static_cast<const char*>(policy));
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    const std::string scheme(page_scheme);
    // Secure, so the page has what a secure context offers (the asynchronous clipboard among them).
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
    const auto policy = app_config().content_security_policy;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request,
                                           g_strndup(policy.data(), policy.size()), g_free);
    g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
}

}  // namespace ombrel_lib
