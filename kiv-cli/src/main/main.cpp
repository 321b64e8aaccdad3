// The kiv program.
#include <csignal>
#include <string>
#include <vector>

#include "kiv-cli/src/main/cli_main.h"
#include "lib/os/heap.h"

int main(int argc, char** argv) {
    // A closed standard output ends the output, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Results pass through the spool and the plugins' pipes in batches of a few MiB each.
    os::keep_freed_memory();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kiv::cli_main(args);
}
