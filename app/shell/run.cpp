#include "app/shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/commands/commands.hpp"
#include "app/context_thread.hpp"
#include "app/shell/application.hpp"

namespace ombrel_lib {

int run(int argc, char** argv) {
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

    auto application = std::make_unique<Application>(*context, std::move(table));
    const int status = application->run(argc, argv);
    if (application->shell().busy()) {
        // A command still runs (or waits on a dialog that will never answer): its call is never answered.
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}

}  // namespace ombrel_lib
