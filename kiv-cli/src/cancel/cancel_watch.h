#pragma once
// What the cancel watcher decides in one cycle, apart from the clock, the signals and the
// plugins it acts on: a stop on the time-out or the first stop signal, with its notice and a
// `cancel` to the plugins; the plugins killed some time after the stop and the process ended
// later still; a second Ctrl-C ends it at once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kiv-core/src/run/stop_token.h"
#include "lib/os/signals.h"

namespace kiv {

struct WatcherTimings {
    std::chrono::milliseconds poll{50};
    std::chrono::milliseconds kill_after{8000};
    std::chrono::milliseconds exit_after{10000};
};

struct WatcherState {
    std::chrono::steady_clock::time_point start;  // the time-out counts from here
    unsigned signals_seen = 0;
    std::optional<std::chrono::steady_clock::time_point> stopped_at;
    StopReason reason = StopReason::interrupted;
    bool forced = false;  // the plugins have been killed
};

// The stop signals as the handler left them.
struct SignalsSeen {
    unsigned count = 0;
    os::StopSignal latest = os::StopSignal::none;
};

// To be carried out in this order.
struct WatcherActions {
    std::optional<StopReason> stop;
    std::string notice;  // for standard error, in one write
    bool cancel_plugins = false;
    bool kill_plugins = false;
    std::optional<int> exit_code;
};

// `timeout_ms` 0 means no time-out.
WatcherActions watch_cycle(WatcherState& state, std::chrono::steady_clock::time_point now,
                           SignalsSeen signals, std::uint64_t timeout_ms, const WatcherTimings& timings);

// "2h", "90m", "45s": the largest unit that divides the whole seconds.
std::string format_timeout(std::chrono::nanoseconds timeout);

}  // namespace kiv
