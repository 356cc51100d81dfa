/*
 * Describes the running program in a small JSON object and stores it as Velmora/Apps/Ombrel.json
 * below the user's Documents folder. `write_app_manifest` finds that folder, compares the running
 * executable with the desktop's handler for the link scheme, and passes the outcome through
 * `document` to `write`. Failures travel as empty optionals or false and end the step without a
 * message.
 */
#include "app/platform/manifest.hpp"

#include <gio/gio.h>

#include <system_error>

#include "app/platform/config.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/links.hpp"

namespace ombrel_lib::manifest {
namespace {

namespace json = tavix_core::json;

constexpr const char* link_scheme = "ombrel";

// The kernel keeps /proc/self/exe pointing at the running executable, so the answer depends
// neither on argv[0] nor on the working directory.
std::optional<std::filesystem::path> running_program() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

// The program the desktop starts for an ombrel link, found the way the desktop finds it (mimeapps.list,
// then the desktop entries that name the scheme).
std::optional<std::filesystem::path> registered_handler() {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(link_scheme);
    if (handler == nullptr) return std::nullopt;
    std::optional<std::filesystem::path> program;
    if (const char* executable = g_app_info_get_executable(handler); executable != nullptr && *executable != '\0') {
        // A bare name is looked up on PATH, as the desktop would.
        if (gchar* found = g_find_program_in_path(executable)) {
            program = found;
            g_free(found);
        }
    }
    // The executable's name belongs to the handler, so this reference may be given up only after
    // the last use of `executable`.
    g_object_unref(handler);
    return program;
}

}  // namespace

json::Value document(std::string_view app_version, const std::optional<std::string>& deep_link_scheme,
                     std::chrono::system_clock::time_point written) {
    json::Value manifest = json::Value::object();
    manifest["accepts"] = {"velmora.inbox-suggestion/1", "velmora.inbox-suggestion/2"};
    manifest["app"] = "Ombrel";
    manifest["app_version"] = app_version;
    // An unknown scheme is written as null, so the key is present either way.
    manifest["deep_link_scheme"] = deep_link_scheme ? json::Value(*deep_link_scheme) : json::Value(nullptr);
    manifest["format"] = "velmora.app";
    manifest["version"] = 1;
    manifest["written_utc"] = exchange::utc_iso(written);
    return manifest;
}

std::optional<std::string> deep_link_scheme(const std::optional<std::filesystem::path>& running,
                                            const std::optional<std::filesystem::path>& registered) {
    if (!running || !registered) return std::nullopt;
    std::error_code error;
    // `equivalent` compares the files and not the path texts, so a symlink to the running program
    // still matches. A comparison that fails sets `error` and counts as no match.
    if (!std::filesystem::equivalent(*running, *registered, error) || error) return std::nullopt;
    return std::string(link_scheme);
}

std::optional<std::string> deep_link_scheme() {
    return deep_link_scheme(running_program(), registered_handler());
}

bool write(const std::filesystem::path& documents, const json::Value& manifest) {
    const auto folder = documents / "Velmora" / "Apps";
    std::error_code error;
    // Folders that exist already are no error here, so later starts pass through as well.
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    return library::write_atomic(folder / "Ombrel.json", json::dump_pretty(manifest)).has_value();
}

void write_app_manifest() {
    const auto documents = folders::documents();
    if (!documents) return;
    write(*documents, document(app_config().version, deep_link_scheme(), std::chrono::system_clock::now()));
}

}  // namespace ombrel_lib::manifest
