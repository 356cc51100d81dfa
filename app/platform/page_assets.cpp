/*
 * Serves the page's files from brotli-compressed bytes compiled into the program. The first use
 * decompresses them all into one shared map, and `serve_page` answers from it with views instead
 * of copies. `page_file` goes around the map and decompresses a single file, while
 * `check_page_assets` tests presence only. The address functions build and recognise addresses on
 * the page's origin.
 */
#include "app/platform/page_assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "ombrel_page_assets.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_data/built_once.hpp"

namespace ombrel_lib {
namespace {

// One row of the table that `serve_page` searches by path suffix. `markup` is handed on as
// `with_security_policy` and is true for HTML and SVG, both of which can carry script.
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

// Drives only `check_page_assets`. What gets served comes from `ombrel_page::files()`, so a file
// left out here is still served, but the check would not notice its absence.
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

using PageFiles = std::map<std::string, std::string, std::less<>>;

std::string decompress(std::string_view name, std::string_view compressed) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder) throw tavix_core::ProgramFault("the page decoder could not start");
    std::string bytes;
    std::size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    for (;;) {
        // The output buffer starts afresh in each pass, while `next_in` and `available_in` live
        // outside the loop because the decoder advances them. A pass adds at most 65536 bytes, so
        // a file of 150000 takes at least three.
        std::array<std::uint8_t, 65536> buffer;
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        const auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        bytes.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return bytes;
        // All input was handed over at the start, so a request for more means a truncated stream.
        // That, a decoding error and bytes left over after the stream's end all finish here.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            throw tavix_core::ProgramFault("the compiled-in page file " + std::string(name) + " does not decompress");
        }
    }
}

// Every page file, decompressed once, on the first request.
const PageFiles& page_files_served() {
    static tavix_data::BuiltOnce<PageFiles> files;
    return files.get([] {
        PageFiles decompressed;
        for (const auto& file : ombrel_page::files()) {
            decompressed.emplace(std::string(file.name), decompress(file.name, file.bytes));
        }
        return decompressed;
    });
}

}  // namespace

std::string page_uri(std::string_view path) {
    std::string uri;
    // The 3 is the length of "://"; for "/index.html" the sum is 10 + 3 + 9 + 11 = 33.
    uri.reserve(page_scheme.size() + 3 + page_host.size() + path.size());
    uri.append(page_scheme).append("://").append(page_host).append(path);
    return uri;
}

bool is_page_uri(std::string_view uri) {
    // `g_uri_parse` needs a terminated string, which a view does not promise.
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    const bool same = scheme != nullptr && g_ascii_strcasecmp(scheme, std::string(page_scheme).c_str()) == 0 &&
                      host != nullptr && g_ascii_strcasecmp(host, std::string(page_host).c_str()) == 0 &&
                      g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
    g_uri_unref(parsed);
    return same;
}

PageResponse serve_page(std::string_view path) {
    const PageFiles& files = page_files_served();
    // The path must match a stored name exactly; "/index.html?x" would give 404.
    const auto file = files.find(path);
    if (file == files.end()) return {404, "text/plain; charset=utf-8", "Not found", false};
    const std::string_view bytes = file->second;
    for (const auto& type : content_types) {
        if (path.ends_with(type.extension)) return {200, type.type, bytes, type.markup};
    }
    return {200, "application/octet-stream", bytes, false};
}

std::string page_file(std::string_view path) {
    const auto bytes = ombrel_page::find(path);
    if (!bytes) throw tavix_core::ProgramFault("the page file " + std::string(path) + " is not compiled in");
    return decompress(path, *bytes);
}

// An exception leaving a `noexcept` function would end the program, so everything is caught here.
void prepare_page_files() noexcept {
    try {
        page_files_served();
    } catch (...) {
        // The request for the file decompresses it again and answers with the fault.
    }
}

void check_page_assets() {
    for (const auto path : page_files) {
        if (!ombrel_page::find(path)) {
            throw tavix_core::ProgramFault("the page file " + std::string(path) + " is not compiled in");
        }
    }
}

}  // namespace ombrel_lib
