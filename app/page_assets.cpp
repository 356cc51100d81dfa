/*
 * Serves the page's files from bytes compiled into the program and tells the page's own URIs from
 * others. `serve_page` finds the bytes by path, then takes the content type and the markup flag
 * from the path's ending. `check_page_assets` works from a separate list of paths and throws if
 * one has no bytes, so a gap shows up there and not as a 404.
 */
#include "app/page_assets.hpp"

#include <glib.h>

#include <array>
#include <string>

#include "ombrel_page_assets.hpp"
#include "tavix_core/fault.hpp"

namespace ombrel_lib {
namespace {

// SVG is flagged as markup along with HTML because it can carry scripts; the other types cannot
// act as documents.
struct ContentType {
    std::string_view extension;
    std::string_view type;
    bool markup;
};

constexpr std::array<ContentType, 5> content_types{{
    {".html", "text/html; charset=utf-8", true},
    {".css", "text/css; charset=utf-8", false},
    {".js", "text/javascript; charset=utf-8", false},
    {".png", "image/png", false},
    {".svg", "image/svg+xml", true},
}};

// Only the check reads this list. A file missing here is still served if it is compiled in, but
// its absence would go unnoticed.
constexpr std::array<std::string_view, 8> page_files{
    "/index.html",
    "/styles.css",
    "/chart.js",
    "/app.js",
    "/logo.png",
    "/figures/F1-user-path.svg",
    "/figures/F11-measuring-density.svg",
    "/figures/F12-particle-size.svg",
};

}  // namespace

std::string page_uri(std::string_view path) {
    return std::string(page_scheme) + "://" + std::string(page_host) + std::string(path);
}

bool is_page_uri(std::string_view uri) {
    const std::string text(uri);
    // Parsed, not compared as a text prefix, so a longer host that merely begins with the page's
    // host is not accepted.
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    // Case is ignored for scheme and host. GLib gives -1 for a URI without a port, so any explicit
    // port is refused, as is any user info.
    const bool same = scheme != nullptr && g_ascii_strcasecmp(scheme, std::string(page_scheme).c_str()) == 0 &&
                      host != nullptr && g_ascii_strcasecmp(host, std::string(page_host).c_str()) == 0 &&
                      g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
    // `scheme` and `host` point into `parsed`, so they must not be used after this.
    g_uri_unref(parsed);
    return same;
}

PageResponse serve_page(std::string_view path) {
    const auto bytes = ombrel_page::find(path);
    if (!bytes) return {404, "text/plain; charset=utf-8", "Not found", false};
    for (const auto& type : content_types) {
        // The comparison is case-sensitive: a path ending in `.PNG` falls through to the plain
        // byte type.
        if (path.ends_with(type.extension)) return {200, type.type, *bytes, type.markup};
    }
    return {200, "application/octet-stream", *bytes, false};
}

void check_page_assets() {
    for (const auto path : page_files) {
        if (!ombrel_page::find(path)) {
            throw tavix_core::ProgramFault("the page file " + std::string(path) + " is not compiled in");
        }
    }
}

}  // namespace ombrel_lib
