/*
 * Checks how the program hands its built-in web page to the window. serve_page answers a path with
 * status, type, body and a policy flag, page_file returns the bytes alone, and is_page_uri decides
 * whether an address belongs to the page. The served bytes are compared with files read at run
 * time, so the source tree and the bundled script must be in place.
 */
#include <gtest/gtest.h>

#include <variant>

#include "app/platform/config.hpp"
#include "app/platform/library.hpp"
#include "app/platform/page_assets.hpp"
#include "tavix_core/fault.hpp"

namespace {

using namespace ombrel_lib;

TEST(PageAssets, MarkupCarriesTheSecurityPolicyAndUnknownPathsAreNotFound) {
    const auto index = serve_page("/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(index.with_security_policy);
    EXPECT_NE(index.body.find("<html"), std::string_view::npos);

    const std::pair<const char*, const char*> files[] = {
        {"/styles.css", "text/css; charset=utf-8"},      {"/app.js", "text/javascript; charset=utf-8"},
        {"/chart.js", "text/javascript; charset=utf-8"}, {"/logo.png", "image/png"},
        {"/figures/F1-user-path.svg", "image/svg+xml"},
    };
    for (const auto& [path, type] : files) {
        const auto response = serve_page(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.content_type, type) << path;
    }
    EXPECT_FALSE(serve_page("/app.js").with_security_policy);

    // Paths match exactly: no index page answers for "/", letter case counts, and neither a
    // trailing slash nor ".." is resolved.
    for (const char* path : {"/", "", "/missing.html", "/INDEX.html", "/index.html/", "/../index.html"}) {
        EXPECT_EQ(serve_page(path).status, 404) << path;
    }
    EXPECT_NO_THROW(check_page_assets());
}

// A file that cannot be read comes back empty, so an empty result must be ruled out before it is
// compared with anything.
std::string source_file(const std::string& path) {
    return library::read_file(path).value_or(std::string());
}

TEST(PageAssets, ServedFilesAreTheSourceFilesByteForByte) {
    const std::string ui = OMBREL_SOURCE_DIR "/ui";
    // The script is held against the bundle named by a build macro, not against a file under ui.
    const std::pair<const char*, std::string> files[] = {
        {"/index.html", ui + "/index.html"}, {"/styles.css", ui + "/styles.css"},
        {"/chart.js", ui + "/chart.js"},     {"/app.js", OMBREL_BUNDLED_APP_JS},
        {"/logo.png", ui + "/logo.png"},     {"/figures/F12-particle-size.svg", ui + "/figures/F12-particle-size.svg"},
    };
    for (const auto& [path, source] : files) {
        const std::string expected = source_file(source);
        ASSERT_FALSE(expected.empty()) << source;
        EXPECT_TRUE(serve_page(path).body == expected) << path;
    }
    // The window icon's logo, decompressed on its own before anything is served.
    EXPECT_EQ(page_file("/logo.png"), source_file(ui + "/logo.png"));
    // An unknown name throws here, where serve_page answers 404.
    EXPECT_THROW(page_file("/missing.png"), tavix_core::ProgramFault);
}

TEST(PageAssets, PolicyAllowsOnlyTheProgramsOwnOriginAndInlineStyles) {
    EXPECT_EQ(app_config().content_security_policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'");
}

TEST(PageAssets, OnlyThePagesOwnOriginCounts) {
    EXPECT_EQ(page_uri("/index.html"), "ombrel-app://localhost/index.html");
    // Scheme and host must match in full, in any letter case, while query and fragment play no
    // part. A port, a user name or a longer host that merely starts with localhost makes another
    // origin.
    const std::pair<const char*, bool> cases[] = {
        {"ombrel-app://localhost/index.html", true},
        {"ombrel-app://localhost/figures/F1-user-path.svg?x=1#top", true},
        {"OMBREL-APP://LOCALHOST/index.html", true},
        {"ombrel-app://localhost.example.com/index.html", false},
        {"ombrel-app://evil/index.html", false},
        {"ombrel-app://localhost:8080/index.html", false},
        {"ombrel-app://user@localhost/index.html", false},
        {"ombrel://formulation/abc", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [uri, same] : cases) EXPECT_EQ(is_page_uri(uri), same) << uri;
}

}  // namespace
