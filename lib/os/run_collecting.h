#pragma once
// Running a program to its end with its output collected, and finding a program on the search path.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/os/process.h"

namespace os {

struct Collected {
    ExitStatus status;
    std::string out;
    std::string err;
};

struct CollectLimits {
    // How long the program may take to end; past it the program's group is killed and the run
    // fails with "it didn't end within {time}". None: no limit.
    std::optional<std::chrono::milliseconds> time;
    // What is kept of each stream; the rest is read and dropped, so the program never stalls.
    std::size_t kept_bytes = std::numeric_limits<std::size_t>::max();
};

// Starts the program with an empty standard input, reads its standard output and standard error
// together until both end (so that neither pipe fills up and stalls it), and waits for it. The
// pipe settings of the options are overridden.
base::Result<Collected> run_collecting(SpawnOptions options, const CollectLimits& limits = {});

// The file of that name in the first folder of `PATH` that holds it as an executable regular
// file; empty and relative entries are passed over. None when no folder does or `PATH` is unset.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace os
