#pragma once
#include <string>
#include <string_view>

// The page as the program serves it from the assets compiled into it.
namespace ombrel_lib {

struct PageResponse {
    int status;
    std::string_view content_type;
    std::string_view body;
    // Markup carries the content security policy; other files do not need it.
    bool with_security_policy;
};

// The page's own origin: a scheme of the program's own (not the link scheme "ombrel") on one host.
inline constexpr std::string_view page_scheme = "ombrel-app";
inline constexpr std::string_view page_host = "localhost";

// "ombrel-app://localhost/index.html" for "/index.html".
std::string page_uri(std::string_view path);
// True when the address is on the page's origin: the scheme and host exactly, no port and no user part.
bool is_page_uri(std::string_view uri);

// The answer to a request for `path` ("/index.html"): the asset, or 404 when the path names none.
PageResponse serve_page(std::string_view path);

// A program fault naming the first page file that is missing from the compiled-in assets.
void check_page_assets();

// One page file decompressed on its own (the window icon needs the logo before anything is served);
// a program fault when it is missing or does not decompress.
std::string page_file(std::string_view path);

// Decompresses every page file for serving, ahead of the first request; made on the task pool while
// the web view starts. A failure is met again, and reported, by the request that needs the file.
void prepare_page_files() noexcept;

}  // namespace ombrel_lib
