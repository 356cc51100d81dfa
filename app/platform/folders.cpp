/*
 * Finds the user's folders from GLib's look-ups and builds the program's own data paths on them.
 * Every look-up passes through `nonempty`, and the absence it reports travels up as std::nullopt,
 * or as a NotFound error from app_data_file. Paths are only put together here; nothing is created
 * or checked on the disk.
 */
#include "app/platform/folders.hpp"

#include <glib.h>

#include "app/platform/config.hpp"

namespace ombrel_lib::folders {
namespace {

std::optional<std::filesystem::path> nonempty(const char* path) {
    // GLib may give a null pointer, as it does for a special folder that is not set, and a path
    // cannot be built from one.
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::filesystem::path(path);
}

}  // namespace

std::optional<std::filesystem::path> user_data() {
    return nonempty(g_get_user_data_dir());
}

std::optional<std::filesystem::path> app_data() {
    auto base = user_data();
    if (!base) return std::nullopt;
    return *base / std::string(app_config().identifier);
}

tavix_core::Result<std::filesystem::path> app_data_file(std::string_view name) {
    const auto folder = app_data();
    if (!folder)
        return tavix_core::fail("Could not find the application data folder.", tavix_core::ErrorKind::NotFound);
    return *folder / name;
}

std::optional<std::filesystem::path> app_local_data() {
    return app_data();
}

std::optional<std::filesystem::path> documents() {
    return documents_from(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
}

std::optional<std::filesystem::path> home() {
    return nonempty(g_get_home_dir());
}

std::optional<std::filesystem::path> documents_from(const char* xdg_documents, const char* home) {
    if (auto documents = nonempty(xdg_documents)) return documents;
    // Systems without xdg-user-dirs have no user-dirs.dirs; their Documents folder is ~/Documents by custom.
    auto home_folder = nonempty(home);
    if (!home_folder) return std::nullopt;
    return *home_folder / "Documents";
}

}  // namespace ombrel_lib::folders
