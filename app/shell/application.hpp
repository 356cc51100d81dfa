#pragma once
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/formulation/app_state.hpp"
#include "app/platform/dispatcher.hpp"
#include "app/shell/shell.hpp"

namespace ombrel_lib {

// The exit status of a program that could not start: a failure before the event loop, or of the setup step.
inline constexpr int start_failure = 101;

// The desktop application: one instance per user session (a second launch hands its links to the running
// program and ends), the setup step once the event loop is up, and the shell with its window.
class Application {
public:
    Application(ShellContext context, CommandTable table);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop until the program ends; the exit status. In a second launch it hands over to
    // the running instance and returns at once.
    int run(int argc, char** argv);

    GtkApplication* gtk_application() const { return application_; }
    Shell& shell() const { return *shell_; }
    // The program to start in place of this one once the event loop has ended (an installed update).
    const std::optional<std::filesystem::path>& restart_program() const { return restart_program_; }

private:
    // --version, before the program registers or starts; -1 lets every other launch go on.
    static gint on_local_options(GApplication*, GVariantDict* options, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    static void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self);

    // Every launch, this one and later ones; `links` are the link texts the system reported, if any.
    void launched(const std::optional<std::vector<std::string>>& links);
    tavix_core::Result<void> setup_step(const std::optional<std::vector<std::string>>& reported_links);
    void fail(const std::string& reason);
    void quit(int status);
    // Gives up the single-instance name at once, so that the program started next becomes the instance.
    void release_instance();

    GtkApplication* application_;
    // Outlives the shell, whose tasks use it.
    AppState state_;
    std::unique_ptr<Shell> shell_;
    std::vector<std::string> arguments_;
    bool set_up_ = false;
    bool listening_for_links_ = false;
    std::optional<int> exit_status_;
    std::optional<std::filesystem::path> restart_program_;
};

}  // namespace ombrel_lib
