#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavix_core/result.hpp"

// The user's folders, all derived from GLib's XDG look-ups so that HOME, XDG_DATA_HOME, XDG_CONFIG_HOME
// and XDG_CACHE_HOME decide every place the program reads or writes.
namespace ombrel_lib::folders {

// $XDG_DATA_HOME/<application id> (by default ~/.local/share/com.velmora.ombrel).
std::optional<std::filesystem::path> app_data();
// The user's data folder every program keeps its data under: $XDG_DATA_HOME (by default ~/.local/share).
std::optional<std::filesystem::path> user_data();
// A file of the application data folder, or "Could not find the application data folder.".
tavix_core::Result<std::filesystem::path> app_data_file(std::string_view name);
// The same folder on Linux: the data the program keeps only on this machine (the web view's data).
std::optional<std::filesystem::path> app_local_data();
// The user's Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
std::optional<std::filesystem::path> documents();
std::optional<std::filesystem::path> home();

// The Documents rule on its own: the XDG answer when there is one, else "Documents" in the home folder.
std::optional<std::filesystem::path> documents_from(const char* xdg_documents, const char* home);

}  // namespace ombrel_lib::folders
