#pragma once
#include <memory>

#include "app/platform/host.hpp"
#include "app/shell/shell.hpp"

namespace ombrel_lib {

// The desktop side of the host: events go to the web view, dialogs are the desktop's own file
// choosers, shown on the main thread while the calling task waits.
class GtkHost : public Host, public std::enable_shared_from_this<GtkHost> {
public:
    GtkHost(Shell& shell, MainThread main_thread) : main_thread_(main_thread), shell_(&shell) {}
    // From now on every request finds no window (main thread).
    void detach() { shell_ = nullptr; }

    void emit(std::string_view event, const json::Value& payload) override;
    std::optional<std::filesystem::path> open_file(const OpenDialog& dialog) override;
    std::optional<std::filesystem::path> save_file(const SaveDialog& dialog) override;
    bool confirm_replace(const std::filesystem::path& file) override;
    std::optional<std::filesystem::path> folder_memory() const override;
    tavix_core::Result<void> print_page() override;
    void quit(int status) override;
    void restart(const std::filesystem::path& program) override;
    void bring_to_front() override;

private:
    struct Chooser;
    std::optional<std::filesystem::path> choose(Chooser chooser);

    const MainThread main_thread_;
    // Read and changed on the main thread only.
    Shell* shell_;
};

}  // namespace ombrel_lib
