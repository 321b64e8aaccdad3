#pragma once
// Ctrl-C, termination and the run's time-out turned into an orderly stop: the stop signals are
// counted by their handler, and a watcher thread that lives as long as the process stops the
// run, cancels and later kills the plugins, and in the end ends the process.

#include <chrono>
#include <optional>

#include "kiv-cli/src/cancel/cancel_watch.h"
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

// Once per `run`, before anything that the time-out counts.
void install_cancel_handler(const StopToken& token, WatcherTimings timings = {});

// The time-out the watcher applies from now on, counted from the install: whole milliseconds,
// at least 1; none for no time-out.
void store_run_timeout(std::optional<std::chrono::nanoseconds> timeout);

// Flushes standard output and error and ends the process at once: no static destructor runs
// under threads that may still use what it destroys.
[[noreturn]] void end_process(int exit_code);

}  // namespace kiv
