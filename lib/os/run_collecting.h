#pragma once
// Running a program to its end with its output collected, and finding a program on the search path.

#include <filesystem>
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

// Starts the program with an empty standard input, reads its standard output and standard error
// together until both end (so that neither pipe fills up and stalls it), and waits for it, with no
// time limit. The pipe settings of the options are overridden.
base::Result<Collected> run_collecting(SpawnOptions options);

// The file of that name in the first folder of `PATH` that holds it as an executable regular
// file; empty and relative entries are passed over. None when no folder does or `PATH` is unset.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace os
