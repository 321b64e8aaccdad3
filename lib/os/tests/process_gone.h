#pragma once
// For tests that stop processes: whether one has ended, also while nobody has reaped it yet.

#include <signal.h>

#include <string>

#include "lib/os/read_file.h"

namespace os::testing {

// A process can be reaped between the two looks, so a stat file that cannot be read means gone.
inline bool process_gone(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    const auto stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const std::size_t end = stat->rfind(')');
    return end == std::string::npos || stat->substr(end + 2, 1) == "Z";
}

}  // namespace os::testing
