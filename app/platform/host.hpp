#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"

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
    std::vector<FileFilter> filters;
};

struct SaveDialog {
    std::string title;
    std::vector<FileFilter> filters;
    // A file name without a folder, shown in the name field.
    std::string suggested_name;
};

class Host {
public:
    virtual ~Host() = default;

    // Sends a named event to every listener of the page. Safe from any thread; delivery happens on the
    // main thread, in the order of the calls from one thread. Dropped while no page is shown.
    virtual void emit(std::string_view event, const tavix_core::json::Value& payload) = 0;

    // The file dialogs block the calling task until the user answers; call them from asynchronous
    // commands only. Nothing (std::nullopt) when the user cancels.
    virtual std::optional<std::filesystem::path> open_file(const OpenDialog& dialog) = 0;
    virtual std::optional<std::filesystem::path> save_file(const SaveDialog& dialog) = 0;

    // Opens the print dialog of the main window. An error text when it cannot be opened.
    virtual std::optional<std::string> print_page() = 0;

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
