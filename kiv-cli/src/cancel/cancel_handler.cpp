/*
 * Runs a detached watcher thread that turns stop signals and the run's time-out into actions on
 * the run and its plugins. Each cycle sleeps, samples the signal count, the clock and the stored
 * time-out, lets `watch_cycle` decide, then carries out what it returned. The time-out reaches the
 * thread through one atomic, so it may be stored after the watcher has started.
 */
#include "kiv-cli/src/cancel/cancel_handler.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "kiv-core/src/plugins/download_stop.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "lib/os/signals.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds, with 0 for no time-out; the watcher reads it afresh in each cycle.
std::atomic<std::uint64_t> run_timeout_ms{0};

void watch(StopToken token, WatcherTimings timings, Clock::time_point start) {
    WatcherState state{start};
    for (;;) {
        std::this_thread::sleep_for(timings.poll);
        SignalsSeen signals;
        signals.count = os::stop_signal_count();
        if (signals.count > state.signals_seen) signals.latest = os::latest_stop_signal();
        const WatcherActions actions =
            watch_cycle(state, Clock::now(), signals, run_timeout_ms.load(), timings);
        if (actions.stop) token.stop(*actions.stop);
        // Straight to the descriptor in one write: no console lock, and a progress bar's line is
        // left whole (the notice starts on a line of its own).
        if (!actions.notice.empty()) term::write_all(2, actions.notice);
        if (actions.cancel_plugins) {
            cancel_running_plugins();
            stop_downloads();
        }
        if (actions.kill_plugins) kill_running_plugins();
        if (actions.exit_code) end_process(*actions.exit_code);
    }
}

}  // namespace

void install_cancel_handler(const StopToken& token, WatcherTimings timings) {
    os::install_stop_signals();
    // Taken before the thread starts, so the time-out doesn't depend on when the first poll
    // happens.
    const Clock::time_point start = Clock::now();
    try {
        std::thread(watch, token, timings, start).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

void store_run_timeout(std::optional<std::chrono::nanoseconds> timeout) {
    std::uint64_t ms = 0;
    if (timeout) {
        const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout).count();
        // A time-out of 400 microseconds truncates to 0, which would switch it off, so it becomes
        // 1.
        ms = static_cast<std::uint64_t>(std::max<std::int64_t>(whole, 1));
    }
    run_timeout_ms.exchange(ms);
}

void end_process(int exit_code) {
    // `_exit` leaves stdio buffers unflushed, so pending output has to go out first.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exit_code);
}

}  // namespace kiv
