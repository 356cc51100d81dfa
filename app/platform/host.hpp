#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/result.hpp"

// Everything a command needs of the platform, so that the desktop window and ombrel-cmd run the same
// dispatcher and the same handlers.
namespace ombrel_lib {

struct FileFilter {
    // "openMotor motor"
    std::string name;
    // Without the dot: {"ric"}
    std::vector<std::string> extensions;
};

struct OpenDialog {
    std::string title;
    // A filter without extensions shows every file.
    std::vector<FileFilter> filters;
    // Where the dialog starts; empty leaves it to the system.
    std::filesystem::path folder = {};
};

struct SaveDialog {
    std::string title;
    std::vector<FileFilter> filters;
    // A file name without a folder, shown in the name field.
    std::string suggested_name;
    // Where the dialog starts; empty leaves it to the system.
    std::filesystem::path folder = {};
};

class Host {
public:
    virtual ~Host() = default;

    // Sends a named event to every listener of the page. Safe from any thread; delivery happens on the
    // main thread, in the order of the calls from one thread. Dropped while no page is shown.
    virtual void emit(std::string_view event, const tavix_core::json::Value& payload) = 0;

    // The file dialogs block the calling task until the user answers; call them from asynchronous
    // commands only, through `file_dialogs` (app/platform/file_dialogs.hpp). Nothing (std::nullopt) when
    // the user cancels; the name as the user typed it; for a place that has no local path (a network
    // share the system has not mounted) its address, a URI, which is no absolute path.
    virtual std::optional<std::filesystem::path> open_file(const OpenDialog& dialog) = 0;
    virtual std::optional<std::filesystem::path> save_file(const SaveDialog& dialog) = 0;
    // Asks whether to replace an existing file that the save dialog did not name itself (the name the
    // user typed had no extension). A host without a window (scripts, tests) was told the very file to
    // write, and answers yes.
    virtual bool confirm_replace(const std::filesystem::path& file) {
        static_cast<void>(file);
        return true;
    }
    // The file that keeps the folder last chosen for each kind of file, where the dialogs start next
    // time; nothing for a host that keeps no such memory (a script names its files itself).
    virtual std::optional<std::filesystem::path> folder_memory() const { return std::nullopt; }

    // Opens the print dialog of the main window; the error when it cannot be opened.
    virtual tavix_core::Result<void> print_page() = 0;

    // Ends the program with the status; the close guard is not consulted.
    virtual void quit(int status) = 0;

    // Ends the program and starts `program` in its place, without the close guard. Does not return in
    // a host that can restart.
    virtual void restart(const std::filesystem::path& program) = 0;

    // Un-minimises, shows and focuses the main window, each request on its own; nothing when there is no
    // window. Safe from any thread.
    virtual void bring_to_front() = 0;
};

}  // namespace ombrel_lib
