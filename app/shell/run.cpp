#include "app/shell/run.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/commands/commands.hpp"
#include "app/platform/context_thread.hpp"
#include "app/shell/application.hpp"
#include "app/shell/startup_trace.hpp"
#include "app/shell/web_environment.hpp"

namespace ombrel_lib {

int run(int argc, char** argv) {
    // Before any thread starts: the environment may not change under a thread that reads it.
    set_web_view_environment();
    startup_trace::enable_if_asked(argc, argv);
    startup_trace::mark("main");
    auto table = command_table();

    std::optional<ShellContext> context;
    try {
        if (const auto ran =
                run_on_thread("ombrel-context", context_stack_bytes, [&] { context = prepare_shell_context(); });
            !ran) {
            std::fprintf(stderr, "error: %s\n", ran.error().message.c_str());
            return start_failure;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "error: the generated context failed during creation: %s\n", failure.what());
        return start_failure;
    }

    startup_trace::mark("context");
    auto application = std::make_unique<Application>(*context, std::move(table));
    const int status = application->run(argc, argv);
    if (const auto& program = application->restart_program()) {
        // An installed update: the new program takes this process's place (the single-instance name is
        // already given up). The task that installed it still waits, so nothing is torn down first.
        std::fflush(nullptr);
        const std::string path = program->string();
        char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
        GStrv environment = child_environment();
        ::execve(path.c_str(), arguments, environment);
        std::fprintf(stderr, "error: the update is installed, but %s could not be started: %s\n", path.c_str(),
                     std::strerror(errno));
        g_strfreev(environment);
        std::quick_exit(start_failure);
    }
    if (application->shell().busy()) {
        // A command still runs (or waits on a dialog that will never answer): its call is never answered.
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}

}  // namespace ombrel_lib
