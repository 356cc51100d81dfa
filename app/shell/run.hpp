#pragma once

namespace ombrel_lib {

// The whole life of the desktop program: prepares the shell's context on a thread of its own, then runs
// the application's event loop on the calling (main) thread until the program ends. The exit status.
int run(int argc, char** argv);

}  // namespace ombrel_lib
