/*
 * Decides one watcher cycle from the state and the values passed in, without reading the clock or
 * touching a plugin itself. A time-out or the first signal records the stop; later cycles measure
 * the kill and exit delays from that moment. The reason recorded then also fixes the exit code, so
 * the caller must pass the same state each time.
 */
#include "kiv-cli/src/cancel/cancel_watch.h"

#include <fmt/format.h>

#include "kiv-core/src/run/exit_code.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view cancel_notice =
    "\nCancelling: stopping the running plugins (press Ctrl-C again to stop at once)\n";

// Callers check `stopped_at` first, so the reason and the start of the delays are set only once.
void stop_run(WatcherState& state, WatcherActions& actions, Clock::time_point now, StopReason reason,
              std::string notice) {
    state.stopped_at = now;
    state.reason = reason;
    actions.stop = reason;
    actions.notice = std::move(notice);
    actions.cancel_plugins = true;
}

// Whole milliseconds compared, which is exact against a whole number of milliseconds.
bool timed_out(const WatcherState& state, Clock::time_point now, std::uint64_t timeout_ms) {
    if (timeout_ms == 0) return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - state.start).count();
    return elapsed >= 0 && static_cast<std::uint64_t>(elapsed) >= timeout_ms;
}

}  // namespace

WatcherActions watch_cycle(WatcherState& state, Clock::time_point now, SignalsSeen signals,
                           std::uint64_t timeout_ms, const WatcherTimings& timings) {
    WatcherActions actions;
    // Comes before the signals: a Ctrl-C first seen in the cycle that times out counts as the
    // second one and ends the process with the time-out's exit code.
    if (!state.stopped_at && timed_out(state, now, timeout_ms)) {
        const auto seconds = std::chrono::seconds(timeout_ms / 1000);
        stop_run(
            state, actions, now, StopReason::timed_out,
            fmt::format("\nTimed out after {}: stopping the running plugins\n", format_timeout(seconds)));
    }
    // Signals between two polls merge: a count going from 0 to 2 is one step and only starts the
    // stop.
    if (signals.count > state.signals_seen) {
        state.signals_seen = signals.count;
        const bool termination = signals.latest == os::StopSignal::terminate;
        if (!state.stopped_at) {
            stop_run(state, actions, now, termination ? StopReason::terminated : StopReason::interrupted,
                     std::string(cancel_notice));
        } else if (!termination) {
            actions.kill_plugins = true;
            actions.exit_code = stop_exit_code(state.reason);
            return actions;
        }
    }
    if (!state.stopped_at) return actions;
    const auto since_stop = now - *state.stopped_at;
    // With the default timings the kill is due 8000 ms after the stop and the exit at 10000 ms;
    // `forced` keeps later cycles from repeating the kill.
    if (!state.forced && since_stop >= timings.kill_after) {
        actions.kill_plugins = true;
        state.forced = true;
    }
    if (state.forced && since_stop >= timings.exit_after) actions.exit_code = stop_exit_code(state.reason);
    return actions;
}

std::string format_timeout(std::chrono::nanoseconds timeout) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    // 7200 s gives "2h", but 5400 s is no whole number of hours and gives "90m".
    if (s >= 3600 && s % 3600 == 0) return fmt::format("{}h", s / 3600);
    if (s >= 60 && s % 60 == 0) return fmt::format("{}m", s / 60);
    return fmt::format("{}s", s);
}

}  // namespace kiv
