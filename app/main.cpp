/*
 * Hands the command line to `run` and returns its result as the exit code.
 */
#include "app/shell/run.hpp"

int main(int argc, char** argv) {
    return ombrel_lib::run(argc, argv);
}
