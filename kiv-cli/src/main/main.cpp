// The kiv program.
#include <csignal>
#include <string>
#include <vector>

#include "kiv-cli/src/main/cli_main.h"

// The heap is tuned before main runs: the program links lib/os/tuned_heap.cpp.
int main(int argc, char** argv) {
    // A closed standard output ends the output, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kiv::cli_main(args);
}
