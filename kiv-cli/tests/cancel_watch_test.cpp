/*
 * Tests the watcher's decisions without signals, threads or waiting: watch_cycle receives a
 * made-up time, a signal count and a time-out, and returns the actions to take. actions_text turns
 * these into one line that the tables compare whole, so an unexpected action fails as surely as a
 * missing one. The state carries over from cycle to cycle, so cycles must be given in time order.
 */
#include <gtest/gtest.h>

#include "kiv-cli/src/cancel/cancel_watch.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using os::StopSignal;

// Without the newlines around the real notice, because actions_text checks for them and cuts them
// off.
const std::string cancelling_line =
    "Cancelling: stopping the running plugins (press Ctrl-C again to stop at once)";

std::string reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::interrupted:
            return "interrupted";
        case StopReason::terminated:
            return "terminated";
        case StopReason::timed_out:
            return "timed_out";
    }
    // The switch has no default, so a compiler can warn when a reason is added; this line serves
    // only values outside the enumeration.
    return "?";
}

// The actions as "stop=interrupted notice=<line> cancel kill exit=130".
std::string actions_text(const WatcherActions& a) {
    std::string out;
    auto add = [&](const std::string& piece) { out += (out.empty() ? "" : " ") + piece; };
    if (a.stop) add("stop=" + reason_text(*a.stop));
    if (!a.notice.empty()) {
        // The newlines are checked before they are cut, as the comparison afterwards could no
        // longer show that one was missing.
        EXPECT_TRUE(a.notice.starts_with("\n") && a.notice.ends_with("\n")) << a.notice;
        add("notice=" + a.notice.substr(1, a.notice.size() - 2));
    }
    if (a.cancel_plugins) add("cancel");
    if (a.kill_plugins) add("kill");
    if (a.exit_code) add("exit=" + std::to_string(*a.exit_code));
    return out;
}

// One watcher cycle at `at` after the install, with the signals counted so far and the stored
// time-out, and what it must do.
struct Cycle {
    // `signals` is the running total and not the number of new ones, so a repeated 1 means that
    // nothing arrived since. An empty `expected` means the cycle must do nothing.
    std::chrono::milliseconds at;
    unsigned signals = 0;
    StopSignal latest = StopSignal::none;
    std::uint64_t timeout_ms = 0;
    std::string expected;
};

TEST(CancelWatch, CyclesWithTheDefaultTimings) {
    const std::string stop_int = "stop=interrupted notice=" + cancelling_line + " cancel";
    const std::string stop_term = "stop=terminated notice=" + cancelling_line + " cancel";
    const StopSignal I = StopSignal::interrupt;
    const StopSignal T = StopSignal::terminate;
    struct Scenario {
        std::string name;
        std::vector<Cycle> cycles;
    };
    // Delays count from the cycle that saw the stop, not from the signal itself: a stop at 100 ms
    // kills at 8100 and exits at 10100, and 8099 and 10099 must still do nothing. A Ctrl-C ends
    // the process at once only if the count rises after the stop; a count of 2 in the stopping
    // cycle is the new base. The time-out counts from the install, so 1500 ms fires at 1500 and is
    // written as 1s. A cycle past several deadlines performs all the steps due.
    const Scenario scenarios[] = {
        {"nothing happens without a signal or a time-out", {{50ms}, {100ms}, {60000ms}}},
        {"Ctrl-C stops; the plugins are killed 8 s later and the process ends 10 s later",
         {{50ms},
          {100ms, 1, I, 0, stop_int},
          {8099ms, 1, I},
          {8100ms, 1, I, 0, "kill"},
          {10099ms, 1, I},
          {10100ms, 1, I, 0, "exit=130"}}},
        {"two Ctrl-C within one cycle count as one", {{50ms, 2, I, 0, stop_int}, {100ms, 2, I}}},
        {"termination after Ctrl-C changes nothing",
         {{50ms, 1, I, 0, stop_int},
          {100ms, 2, T},
          {8050ms, 2, T, 0, "kill"},
          {10050ms, 2, T, 0, "exit=130"}}},
        {"Ctrl-C after termination ends at once with its code",
         {{50ms, 1, T, 0, stop_term}, {100ms, 2, I, 0, "kill exit=143"}}},
        {"Ctrl-C after the time-out ends at once with 124",
         {{1450ms, 0, StopSignal::none, 1500},
          {1500ms, 0, StopSignal::none, 1500,
           "stop=timed_out notice=Timed out after 1s: stopping the running plugins cancel"},
          {1550ms, 1, I, 1500, "kill exit=124"}}},
        {"the time-out and Ctrl-C in one cycle: the time-out stops, Ctrl-C ends",
         {{2000ms, 1, I, 2000,
           "stop=timed_out notice=Timed out after 2s: stopping the running plugins cancel kill exit=124"}}},
        {"a stop by a signal keeps its reason when the time-out passes",
         {{50ms, 1, T, 1000, stop_term},
          {1050ms, 1, T, 1000},
          {8050ms, 1, T, 1000, "kill"},
          {10050ms, 1, T, 1000, "exit=143"}}},
        {"a time-out stored after it has passed stops at the next cycle",
         {{5000ms},
          {5050ms, 0, StopSignal::none, 300,
           "stop=timed_out notice=Timed out after 0s: stopping the running plugins cancel"}}},
        {"Ctrl-C after the kill ends at once",
         {{50ms, 1, I, 0, stop_int}, {8050ms, 1, I, 0, "kill"}, {9000ms, 2, I, 0, "kill exit=130"}}},
        {"a late watcher kills and ends in one cycle",
         {{50ms, 1, I, 0, stop_int}, {12000ms, 1, I, 0, "kill exit=130"}}},
    };
    // An hour past the clock's zero, so the start differs from a default-constructed time point.
    const auto start = std::chrono::steady_clock::time_point() + 1h;
    for (const auto& s : scenarios) {
        // Each scenario starts from a fresh state, so a stop in one cannot leak into the next.
        WatcherState state{start};
        for (const auto& c : s.cycles) {
            // The empty braces select the default timings, which the expectations above fix at 8 s
            // to the kill and 10 s to the exit.
            const WatcherActions a =
                watch_cycle(state, start + c.at, {c.signals, c.latest}, c.timeout_ms, {});
            EXPECT_EQ(actions_text(a), c.expected) << s.name << " at " << c.at.count() << " ms";
        }
    }
}

// The same course with given delays: the stop at 10 ms puts the kill at 10 + 300 = 310 ms, with
// nothing yet at 309, and the exit at 10 + 500 = 510 ms. Both count from the stop, so the exit
// does not come 500 ms after the kill.
TEST(CancelWatch, SettableTimings) {
    WatcherTimings timings{10ms, 300ms, 500ms};
    const auto start = std::chrono::steady_clock::time_point() + 1h;
    WatcherState state{start};
    EXPECT_TRUE(watch_cycle(state, start + 10ms, {1, StopSignal::interrupt}, 0, timings).stop);
    EXPECT_EQ(actions_text(watch_cycle(state, start + 309ms, {1, StopSignal::interrupt}, 0, timings)), "");
    EXPECT_EQ(actions_text(watch_cycle(state, start + 310ms, {1, StopSignal::interrupt}, 0, timings)),
              "kill");
    EXPECT_EQ(actions_text(watch_cycle(state, start + 510ms, {1, StopSignal::interrupt}, 0, timings)),
              "exit=130");
}

// Fractions of a second are dropped, then the largest unit that divides the rest exactly is used:
// 7200 s is 2h, but 5400 s is 90m and 3660 s is 61m. 59999 ms becomes 59s and is not rounded up to
// a minute.
TEST(CancelWatch, FormatTimeout) {
    struct Case {
        std::chrono::nanoseconds timeout;
        std::string expected;
    };
    const Case cases[] = {{90s, "90s"},  {120s, "2m"},  {5400s, "90m"}, {7200s, "2h"}, {1500ms, "1s"},
                          {500ms, "0s"}, {3600s, "1h"}, {3660s, "61m"}, {60s, "1m"},   {59999ms, "59s"}};
    for (const auto& c : cases) EXPECT_EQ(format_timeout(c.timeout), c.expected) << c.timeout.count();
}

}  // namespace
}  // namespace kiv
