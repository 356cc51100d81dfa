#include "app/shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/commands/commands.hpp"
#include "app/context_thread.hpp"
#include "app/shell/shell.hpp"

namespace ombrel_lib {
namespace {

// Every failure before the event loop runs ends the program with this status.
constexpr int start_failure = 101;

struct Program {
    GtkApplication* application = nullptr;
    std::unique_ptr<Shell> shell;
    bool set_up = false;
    std::optional<int> exit_status;
};

void fail(Program& program, const std::string& reason) {
    std::fprintf(stderr, "error while running Ombrel: %s\n", reason.c_str());
    program.exit_status = start_failure;
    g_application_quit(G_APPLICATION(program.application));
}

// The one-time start-up work, on the main thread once the event loop is ready. Only the window can fail.
std::optional<std::string> setup_step(Program& program) {
    return program.shell->create_main_window(program.application);
}

void launched(Program& program) {
    if (program.set_up) {
        // A later launch was handed to this running program.
        program.shell->host()->bring_to_front();
        return;
    }
    program.set_up = true;
    try {
        if (auto error = setup_step(program)) fail(program, "the main window could not be created: " + *error);
    } catch (const std::exception& fault) {
        fail(program, fault.what());
    }
}

void on_activate(GtkApplication*, gpointer program) {
    launched(*static_cast<Program*>(program));
}

// Arguments arrive as files; nothing acts on them yet, so an argument only starts or raises the program.
void on_open(GtkApplication*, gpointer, gint, gchar*, gpointer program) {
    launched(*static_cast<Program*>(program));
}

void open_in_browser(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::fprintf(stderr, "ombrel: could not open %s: %s\n", uri.c_str(), error->message);
        g_error_free(error);
    }
}

}  // namespace

int run(int argc, char** argv) {
    Program program;
    program.application = gtk_application_new(std::string(app_config().identifier).c_str(), G_APPLICATION_HANDLES_OPEN);
    auto table = command_table();

    std::optional<ShellContext> context;
    try {
        if (auto error =
                run_on_thread("ombrel-context", context_stack_bytes, [&] { context = prepare_shell_context(); })) {
            std::fprintf(stderr, "error: %s\n", error->c_str());
            return start_failure;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "error: the generated context failed during creation: %s\n", failure.what());
        return start_failure;
    }

    program.shell = std::make_unique<Shell>(*context, std::move(table),
                                            ShellOptions{open_in_browser, [&program](int status) {
                                                             program.exit_status = status;
                                                             g_application_quit(G_APPLICATION(program.application));
                                                         }});
    g_signal_connect(program.application, "activate", G_CALLBACK(on_activate), &program);
    g_signal_connect(program.application, "open", G_CALLBACK(on_open), &program);
    const int loop_status = g_application_run(G_APPLICATION(program.application), argc, argv);
    if (!program.exit_status && loop_status != 0) {
        std::fprintf(stderr, "error while running Ombrel: the application ended with status %d\n", loop_status);
        program.exit_status = start_failure;
    }
    const int status = program.exit_status.value_or(loop_status);
    if (program.shell->busy()) {
        // A command still runs (or waits on a dialog that will never answer): its call is never answered.
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    program.shell.reset();
    g_object_unref(program.application);
    return status;
}

}  // namespace ombrel_lib
