#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/platform/config.hpp"
#include "app/platform/dispatcher.hpp"
#include "app/platform/task_pool.hpp"
#include "app/platform/window_attempts.hpp"
#include "tavix_core/result.hpp"

namespace ombrel_lib {

class Bridge;
class GtkHost;

inline constexpr int window_icon_size = 32;

// The thread that runs the event loop.
class MainThread {
public:
    // The calling thread is the main thread.
    MainThread() : id_(std::this_thread::get_id()) {}
    bool here() const { return std::this_thread::get_id() == id_; }
    // Runs `work` on the main thread: at once when called there, else as soon as the event loop is free.
    void run(std::function<void()> work) const;

private:
    std::thread::id id_;
};

// What the shell is made from, prepared on the context thread before the event loop starts.
struct ShellContext {
    const AppConfig* config;
    // The window icon as raw RGBA pixels, rows top to bottom.
    std::array<std::uint8_t, window_icon_size * window_icon_size * 4> icon_rgba;
};

// Checks the compiled-in page and configuration and decodes the window icon. A program fault when
// something compiled in is broken.
ShellContext prepare_shell_context();

struct ShellOptions {
    // Opens a web address in the user's browser.
    std::function<void(const std::string& uri)> open_external;
    // Ends the program with the status.
    std::function<void(int status)> quit;
    // Ends the program and starts the executable in its place.
    std::function<void(const std::filesystem::path& program)> restart;
};

// The desktop side of the program: the main window with its web view, the page served from the
// compiled-in assets, and the bridge that carries the page's calls to the dispatcher. Main thread only,
// except through its host.
class Shell {
public:
    // `state` outlives the shell.
    Shell(ShellContext context, CommandTable table, AppState& state, ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Builds the window "main" from the configuration and loads the page, trying up to seven times
    // (600 ms apart, the last three with a web-view data folder of their own). The last error when every
    // attempt fails. `application` may be null (a window of no application).
    tavix_core::Result<void> create_main_window(GtkApplication* application);

    // Null before the window is built and after it is gone.
    GtkWindow* main_window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }
    const std::shared_ptr<Host>& host() const { return host_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    const ShellContext& context() const { return context_; }
    // True while asynchronous commands are queued or running.
    bool busy() { return !pool_.idle(); }
    // Runs `work` on the task pool, beside the event loop.
    void run_in_background(std::function<void()> work) { pool_.submit(std::move(work)); }
    void quit(int status) const;
    void restart(const std::filesystem::path& program) const;

private:
    tavix_core::Result<void> try_create(GtkApplication* application, const WindowAttempt& attempt);
    static void on_window_destroyed(GtkWidget* window, gpointer shell);

    MainThread main_thread_;
    ShellContext context_;
    ShellOptions options_;
    CommandTable table_;
    TaskPool pool_;
    Dispatcher dispatcher_;
    std::shared_ptr<Host> host_;
    std::shared_ptr<GtkHost> gtk_host_;
    std::unique_ptr<Bridge> bridge_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
};

}  // namespace ombrel_lib
