#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/host.hpp"

// The file dialogs as commands use them: each kind of file starts in the folder the user last chose for
// it (else Documents), a saved name the user typed without an extension gets its type's, an open dialog
// also offers all files, and a place that is no file on this computer is refused in words.
namespace ombrel_lib::file_dialogs {

// The application data file where the desktop keeps the last folder of each kind of file
// (`Host::folder_memory`): one JSON object, kind to folder.
inline constexpr std::string_view FOLDERS_FILE_NAME = "recent_folders.json";

// What a dialog gave: a local file, nothing when the user cancelled, or why the place chosen cannot be
// used (`refusal`, the command's error text).
struct Choice {
    std::optional<std::filesystem::path> path;
    std::string refusal;
};

// The kind of file a dialog is for: its first filter's first extension in lower case ("omrec"), or
// empty when it has none.
std::string dialog_kind(const std::vector<FileFilter>& filters);

// The chosen path with ".<the first filter's first extension>" added when the typed name has no
// extension: it does not end in one of the filters' extensions (any letter case), nor in one of its own
// (a dot, not the name's first character, followed by letters and digits with at least one letter).
// "knsb" gives "knsb.omrec", "v1.2" gives "v1.2.omrec", "mix." gives "mix.omrec", "notes.txt" stays.
std::filesystem::path with_type_extension(const std::filesystem::path& chosen, const std::vector<FileFilter>& filters);

// Where a dialog of the kind opens: the folder last chosen for it (kept in `memory`) while that is still
// a folder, else the Documents folder, else the home folder; empty when there is none of them.
std::filesystem::path start_folder(std::string_view kind, const std::optional<std::filesystem::path>& memory);
// Keeps `folder` in `memory` as the kind's last folder. Never fails aloud: the memory is a convenience.
void remember_folder(std::string_view kind, const std::filesystem::path& folder,
                     const std::optional<std::filesystem::path>& memory);

// The save dialog in the kind's folder (the host's memory); the chosen name with its type's extension, and when that
// names a file other than the one chosen that already exists, the host's replace question (no: the dialog again).
Choice choose_save(Host& host, SaveDialog dialog);
// The open dialog in the kind's folder, with "All files" after the dialog's own filters.
Choice choose_open(Host& host, OpenDialog dialog);

}  // namespace ombrel_lib::file_dialogs
