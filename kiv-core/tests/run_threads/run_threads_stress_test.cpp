// Many Bindings on shared connections, finishing in random order, with and without a stop in
// the middle. scripts/test-tsan runs these under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>

#include "kiv-core/src/run/binding_threads.h"
#include "kiv-core/src/run/run_loop.h"
#include "kiv-core/tests/recording_reporter.h"
#include "kiv-core/tests/run_threads/fake_runner.h"

namespace kiv {
namespace {

using testing::FakeRunner;
using testing::RecordingReporter;

// Doubles as the planned count given to run_planned(), so finished and not-run Bindings must add
// up to it.
constexpr std::size_t bindings = 200;

// Mixes three kinds of Bindings: those divisible by 7 use no connection, the other multiples of 5
// use two neighbours, and the rest use one. So r5 gets `b` and `c`, r15 wraps round to `d` and
// `a`, and r35 gets none because the test for 7 comes first. The connection limits add up to 11,
// more than the 8 allowed in the whole run, so either kind of limit can be the one that holds a
// Binding back.
QueueLimits stress_limits() {
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    QueueLimits limits;
    limits.connection_limits = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 5}};
    limits.max_running = 8;
    for (std::size_t i = 0; i < bindings; ++i) {
        if (i % 7 == 0)
            limits.binding_connections.push_back({});
        else if (i % 5 == 0)
            limits.binding_connections.push_back({names[i % 4], names[(i + 1) % 4]});
        else
            limits.binding_connections.push_back({names[i % 4]});
    }
    return limits;
}

void check_run(bool stop_in_the_middle) {
    const QueueLimits limits = stress_limits();
    FakeRunner runner(limits);
    std::vector<std::chrono::microseconds> durations;
    // A fixed seed gives the same durations in every round, so rounds differ only in how the
    // threads are scheduled.
    std::mt19937 random(20260901);
    for (std::size_t i = 0; i < bindings; ++i)
        durations.push_back(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
    runner.duration = [&](std::size_t binding) { return durations[binding]; };
    StopToken stop;
    std::atomic<std::size_t> entered{0};
    runner.during = [&](std::size_t binding, const RunEventSink& sink) {
        (*plugin_log_handler(sink))("p", fmt::format("r{}", binding));
        // Bindings enter from several threads, so the counter is atomic, and exactly one of them
        // sees it reach 100 and stops the run.
        if (stop_in_the_middle && ++entered == bindings / 2) stop.stop(StopReason::interrupted);
    };
    const RunWorker worker = [&](const RunEventSink& sink) {
        return run_bindings(limits, stop, sink, RunShared{}, runner);
    };
    RecordingReporter reporter;
    RunOutcome outcome;
    run_planned(reporter, RunTargets{.name = "prod"}, bindings, stop, worker, outcome);

    for (const auto& [connection, most] : runner.most_at_once())
        EXPECT_LE(most, limits.connection_limits.at(connection)) << connection;
    EXPECT_LE(runner.most_overall(), 8u);
    // A Binding that has started must leave a result, stop or no stop: the stop may keep Bindings
    // from starting but must not lose one that ran.
    EXPECT_EQ(outcome.results.size(), runner.intervals().size());
    EXPECT_EQ(outcome.results.size() + outcome.not_run, bindings);
    if (stop_in_the_middle) {
        // Bindings already under way at the stop still finish, so the count can exceed 100 by an
        // amount that depends on timing. Only the upper bound is certain.
        EXPECT_LT(outcome.results.size(), bindings);
        EXPECT_EQ(outcome.stopped_by, StopReason::interrupted);
    }
    // Plan order, each Binding once.
    for (std::size_t i = 1; i < outcome.results.size(); ++i)
        EXPECT_LT(std::stoul(outcome.results[i - 1].report.substr(1)),
                  std::stoul(outcome.results[i].report.substr(1)));

    // Each Binding's own events arrive together, after its `running off`.
    std::map<std::string, int> running;
    std::set<std::string> ended;
    for (std::size_t at = 0; at < reporter.calls.size(); ++at) {
        const std::string& call = reporter.calls[at];
        if (call.starts_with("running ")) {
            const bool on = call.ends_with(" on");
            // Cuts the label out from between the 8 characters of `running ` and the ending, 3 for
            // ` on` and 4 for ` off`: `running r12 off` has 15 characters, and 15 - 8 - 4 leaves
            // the 3 of `r12`.
            const std::string label = call.substr(8, call.size() - 8 - (on ? 3 : 4));
            running[label] += on ? 1 : -1;
            // An `off` that comes before its `on` takes the count to -1 and fails here. An `on`
            // without an `off` is caught after the loop, where each count must be back at 0.
            ASSERT_GE(running[label], 0) << call;
            if (!on) ended.insert(label);
            continue;
        }
        if (!call.starts_with("started ")) continue;
        const std::string label = call.substr(8);
        EXPECT_TRUE(ended.contains(label)) << label;
        // Keeps the three lookups below inside the list.
        ASSERT_LT(at + 3, reporter.calls.size());
        EXPECT_EQ(reporter.calls[at + 1], "step debug Executed " + label);
        EXPECT_EQ(reporter.calls[at + 2], "plugin p " + label);
        EXPECT_EQ(reporter.calls[at + 3], "finished " + label + " success");
        // Skips the rest of this Binding's block. The loop's own ++at then lands on the first call
        // after `finished`.
        at += 3;
    }
    for (const auto& [label, count] : running) EXPECT_EQ(count, 0) << label;
    EXPECT_EQ(ended.size(), outcome.results.size());
}

TEST(RunThreadsStress, ManyBindingsInRandomOrder) { check_run(false); }

// Repeats because the stop meets a different set of running Bindings each time. A failed ASSERT
// only leaves check_run(), so later rounds still run.
TEST(RunThreadsStress, AStopInTheMiddle) {
    for (int round = 0; round < 3; ++round) check_run(true);
}

}  // namespace
}  // namespace kiv
