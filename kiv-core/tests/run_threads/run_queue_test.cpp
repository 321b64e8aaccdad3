/*
 * Checks how a run's Bindings are handed out: which one may start next under the per-connection
 * and run-wide limits, whether a run uses threads at all, and how the main loop reports it. The
 * BindingQueue tests call the queue functions directly, without any threads. The BindingThreads
 * tests go through the helper run(), which lets run_bindings() fill an event channel and then
 * drains it into strings that can be compared. The RunLoop tests wrap run_bindings() in a worker
 * and give it to run_planned(), which reports the plan, passes on the events and fills a
 * RunOutcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <system_error>

#include "kiv-core/src/run/binding_queue.h"
#include "kiv-core/src/run/binding_threads.h"
#include "kiv-core/src/run/run_loop.h"
#include "kiv-core/tests/recording_reporter.h"
#include "kiv-core/tests/run_threads/fake_runner.h"

namespace kiv {
namespace {

using testing::FakeRunner;
using testing::RecordingReporter;

// The outer vector has one entry per Binding, and the index is the Binding's number: in {{"a"},
// {}, {"a", "b"}}, r1 needs no connection and r2 needs two. A max_running of nullopt means there
// is no run-wide limit.
QueueLimits on_connections(std::vector<std::vector<std::string>> connections,
                           std::map<std::string, std::uint64_t> limits,
                           std::optional<std::uint64_t> max_running) {
    return QueueLimits{std::move(connections), std::move(limits), max_running};
}

// The events a run sent, dispatched to a recording reporter.
std::vector<std::string> received(EventReceiver& receiver) {
    // Draining ends when receive() hands back nothing. The log sinks are made once, before the
    // loop, because every dispatched event shares them.
    RecordingReporter reporter;
    auto plugin_log = reporter.plugin_log_sink();
    auto sql_log = reporter.sql_log_sink();
    while (auto event = receiver.receive()) dispatch_event(reporter, std::move(*event), plugin_log, sql_log);
    return reporter.calls;
}

struct RunSeen {
    std::vector<BindingResult> results;
    std::vector<std::string> events;
};

// Nothing is read from the channel until run_bindings() has returned, so the channel has to hold
// the events of the whole run.
RunSeen run(const QueueLimits& limits, FakeRunner& runner, const StopToken& stop = {},
            const ThreadStarter& start_thread = {}) {
    auto [sender, receiver] = make_event_channel();
    RunSeen done;
    {
        // The sink takes over the sender, so the end of this block destroys it before received()
        // starts to drain. Kept alive in this same thread, it could leave the drain waiting for
        // events that nobody will send.
        RunEventSink sink{std::move(sender), nullptr};
        done.results = run_bindings(limits, stop, sink, RunShared{}, runner, start_thread);
    }
    done.events = received(*receiver);
    return done;
}

std::vector<std::string> reports(const std::vector<BindingResult>& results) {
    std::vector<std::string> names;
    for (const BindingResult& result : results) names.push_back(result.report);
    return names;
}

// Walks one queue by hand through takes and releases, so every answer depends on the steps before
// it. Two rules interact here: the lowest-numbered Binding that fits is offered first, and a
// connection serves a single Binding until one on it has finished, whatever its own limit.
TEST(BindingQueue, NextBinding) {
    // r0 and r1 on `a` (limit 2), r2 on `b` (limit 1), r3 on none, r4 on `a` and `b`.
    const QueueLimits limits = on_connections({{"a"}, {"a"}, {"b"}, {}, {"a", "b"}}, {{"a", 2}, {"b", 1}}, 3);
    BindingQueue queue(5);
    auto take = [&](std::size_t binding) {
        take_connection_slots(queue, binding, limits.binding_connections[binding]);
    };
    // A release passes the connections and not the Binding's number: it frees slots, while the
    // Binding itself stays taken and isn't offered again.
    auto release = [&](std::size_t binding) {
        release_connection_slots(queue, limits.binding_connections[binding]);
    };

    EXPECT_EQ(next_binding(limits, queue), 0u);
    take(0);
    // r1 is passed over, not waited for: `a` has room for two by its limit, but r0 hasn't finished
    // yet, so the queue moves on to r2 on `b`.
    EXPECT_EQ(next_binding(limits, queue), 2u) << "`a` serves one Binding until one has finished";
    take(2);
    EXPECT_EQ(next_binding(limits, queue), 3u) << "a Binding without connections runs at once";
    take(3);
    EXPECT_EQ(next_binding(limits, queue), std::nullopt) << "three running: the run-wide limit";
    release(3);
    // With r3 gone only two of three run-wide slots are in use, so it's the connections that
    // block: r1 needs `a`, where nothing has finished, and r4 needs both `a` and `b`.
    EXPECT_EQ(next_binding(limits, queue), std::nullopt) << "`a` is still at 1 and `b` is full";
    release(0);
    EXPECT_EQ(next_binding(limits, queue), 1u) << "`a` is at its own limit now";
    take(1);
    // `a` has a free slot and so has the run, but r4 needs a slot on each of its connections at
    // once, and r2 still holds the one on `b`.
    EXPECT_EQ(next_binding(limits, queue), std::nullopt);
    release(2);
    release(1);
    EXPECT_EQ(next_binding(limits, queue), 4u);
    take(4);
    EXPECT_TRUE(queue.all_taken());
    // Nothing is running any more, so the empty answer now means that no Binding is left, not that
    // one has to wait.
    EXPECT_EQ(next_binding(limits, queue), std::nullopt);
}

// The mode follows from the limits alone, as no case names a Binding. A run-wide limit of 1 makes
// the run sequential even with `a` at 8. Without a run-wide limit, one connection above 1 is
// enough for threads. A run-wide limit of 4 asks for threads even though `a` allows just 1.
TEST(BindingQueue, RunMode) {
    struct Case {
        std::optional<std::uint64_t> max_running;
        std::map<std::string, std::uint64_t> limits;
        RunMode expected;
    };
    const std::vector<Case> cases = {
        {1, {{"a", 8}}, RunMode::sequential},    {std::nullopt, {{"a", 1}, {"b", 1}}, RunMode::sequential},
        {std::nullopt, {}, RunMode::sequential}, {std::nullopt, {{"a", 1}, {"b", 2}}, RunMode::threaded},
        {4, {{"a", 1}}, RunMode::threaded},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_run_mode(on_connections({}, c.limits, c.max_running)), c.expected)
            << c.max_running.value_or(0);
}

// `--threads 4`, six Bindings on a connection with `threads: 3`.
TEST(BindingThreads, ConnectionLimitAfterTheFirstBindingFinishes) {
    const QueueLimits limits =
        on_connections(std::vector<std::vector<std::string>>(6, {"wh"}), {{"wh", 3}}, 4);
    // The fake keeps the start and end of each Binding it runs, which is what the checks on
    // intervals and on the highest number at once read afterwards.
    FakeRunner runner(limits);
    // r1 to r3 start once r0 has finished and wait for each other: three at once, no more.
    std::latch three_running(3);
    // r0 must stay out of the latch. It runs alone until it finishes, so if it waited for two
    // others the test would hang. For the same reason, a queue that let fewer than three run
    // together would show up here as a hang and not as a failed check.
    runner.during = [&](std::size_t binding, const RunEventSink&) {
        if (binding >= 1 && binding <= 3) three_running.arrive_and_wait();
    };
    const RunSeen done = run(limits, runner);

    EXPECT_EQ(reports(done.results), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5"}));
    EXPECT_EQ(runner.most_at_once().at("wh"), 3u);
    const auto intervals = runner.intervals();
    // Finds the earliest start instead of assuming that it belongs to r0. Every other Binding must
    // then start after that one's end, which shows that the connection was tried by one Binding
    // before it was shared.
    const auto first = std::ranges::min_element(intervals, {}, &FakeRunner::Interval::start);
    for (const auto& other : intervals)
        if (other.binding != first->binding) {
            EXPECT_GT(other.start, first->end) << "r" << other.binding;
        }
    EXPECT_EQ(std::ranges::count(done.events, std::string("running r0 on")), 1);
}

// Both connections allow 1 and there is no run-wide limit, so the run is sequential. The exact
// list also shows that this mode sends no `running ... on` or `running ... off` events, which the
// threaded mode does.
TEST(BindingThreads, SequentialRunsSendEventsAsTheyHappen) {
    const QueueLimits limits = on_connections({{"a"}, {"b"}}, {{"a", 1}, {"b", 1}}, std::nullopt);
    FakeRunner runner(limits);
    EXPECT_EQ(run(limits, runner).events,
              (std::vector<std::string>{"started r0", "step debug Executed r0", "finished r0 success",
                                        "started r1", "step debug Executed r1", "finished r1 success"}));
}

// The expected 6 threads are the 2 that `wh` can serve at once plus the 4 Bindings without a
// connection. One thread per Binding would be 300, which is what having no run-wide limit might
// suggest.
TEST(BindingThreads, OnlyAsManyThreadsAsCanRunAtOnce) {
    // Unlimited, 300 Bindings: 296 on a connection of `threads: 2`, four on none.
    std::vector<std::vector<std::string>> connections(296, {"wh"});
    connections.insert(connections.end(), 4, {});
    const QueueLimits limits = on_connections(connections, {{"wh", 2}}, std::nullopt);
    FakeRunner runner(limits);
    std::atomic<int> started{0};
    // Counts a thread as it is asked for and then really starts it, so the run itself goes on as
    // usual.
    const ThreadStarter counting = [&](std::function<void()> body) {
        ++started;
        return std::jthread(std::move(body));
    };
    EXPECT_EQ(run(limits, runner, {}, counting).results.size(), 300u);
    EXPECT_EQ(started.load(), 6);
    EXPECT_LE(runner.most_at_once().at("wh"), 2u);
}

// Covers both degrees of refusal. With one thread granted, that thread works through all three
// Bindings and a single warning is sent. With none granted, each Binding gets an error result and
// the runner is never entered.
TEST(BindingThreads, RefusedThreadsAreARunErrorNeverAnAbort) {
    const QueueLimits limits = on_connections({{"a"}, {"b"}, {"c"}}, {{"a", 1}, {"b", 1}, {"c", 1}}, 3);
    int allowed = 1;
    const ThreadStarter refusing = [&](std::function<void()> body) {
        // The check reads the old value and then lowers it: with allowed at 1, the first call
        // passes and leaves 0, and the second call throws. The run is expected to catch this
        // std::system_error, the type that std::jthread itself throws when the system has no
        // thread to give.
        if (allowed-- <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::jthread(std::move(body));
    };
    {
        FakeRunner runner(limits);
        const RunSeen done = run(limits, runner, {}, refusing);
        EXPECT_EQ(reports(done.results), (std::vector<std::string>{"r0", "r1", "r2"}));
        EXPECT_EQ(std::ranges::count_if(done.events,
                                        [](const std::string& event) {
                                            return event.starts_with(
                                                "warning the run goes on with 1 Binding thread of 3: ");
                                        }),
                  1);
    }
    // The counter has dropped to 0 or below by now, so it is set again to make the very first
    // start fail.
    allowed = 0;
    FakeRunner runner(limits);
    const RunSeen done = run(limits, runner, {}, refusing);
    ASSERT_EQ(done.results.size(), 3u);
    for (const BindingResult& result : done.results) {
        EXPECT_EQ(result.status, RunStatus::error);
        // rfind() with position 0 can match only at the very beginning, so this tests for the
        // prefix and leaves the system's own wording after it open.
        EXPECT_EQ(result.error->rfind("can't start a Binding thread: ", 0), 0u);
    }
    EXPECT_TRUE(runner.intervals().empty());
}

// A stop while the others wait for the connection: they wake when the running Binding ends
// and take nothing more.
TEST(BindingThreads, AStopLetsRunningBindingsFinishAndStartsNoOther) {
    // The limits would let all five run together. Only the rule that a connection starts with a
    // single Binding makes the expected count of 1 certain: the stop comes while that first one is
    // running.
    const QueueLimits limits =
        on_connections(std::vector<std::vector<std::string>>(5, {"wh"}), {{"wh", 5}}, 5);
    FakeRunner runner(limits);
    StopToken stop;
    runner.during = [&](std::size_t, const RunEventSink&) { stop.stop(StopReason::interrupted); };
    // The running Binding takes long enough for the other threads to reach their wait on the
    // connection.
    runner.duration = [](std::size_t) { return std::chrono::milliseconds(20); };
    const RunSeen done = run(limits, runner, stop);
    EXPECT_EQ(done.results.size(), 1u);
    EXPECT_EQ(runner.intervals().size(), 1u);
}

TEST(RunLoop, ReportsThePlanThenEveryEventOnTheMainThread) {
    // There is no run-wide limit and `a` allows 2, so this run is threaded and its log lines come
    // from other threads than the one that reports them.
    const QueueLimits limits = on_connections({{"a"}, {"a"}, {"a"}}, {{"a", 2}}, std::nullopt);
    FakeRunner runner(limits);
    runner.during = [](std::size_t binding, const RunEventSink& sink) {
        (*plugin_log_handler(sink))("sqlite", fmt::format("line {}", binding));
    };
    RecordingReporter reporter;
    RunOutcome outcome;
    // A result that is there before the run must survive it: run_planned() adds the new results
    // behind it and keeps the order.
    outcome.results.push_back(
        BindingResult{.report = "planned-failure", .set = "-", .status = RunStatus::error});
    StopToken stop;
    const RunWorker worker = [&](const RunEventSink& sink) {
        return run_bindings(limits, stop, sink, RunShared{}, runner);
    };
    run_planned(reporter, RunTargets{.name = "prod"}, 3, stop, worker, outcome);

    EXPECT_FALSE(reporter.called_off_main_thread);
    // An ASSERT, as the next two checks index into calls and would read past its end if the run
    // had reported nothing.
    ASSERT_GE(reporter.calls.size(), 2u);
    EXPECT_EQ(reporter.calls[0], "targets prod");
    EXPECT_EQ(reporter.calls[1], "plan 3");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::ranges::count(reporter.calls, fmt::format("plugin sqlite line {}", i)), 1);
    EXPECT_EQ(reports(outcome.results), (std::vector<std::string>{"planned-failure", "r0", "r1", "r2"}));
    EXPECT_EQ(outcome.not_run, 0u);
    EXPECT_EQ(outcome.stopped_by, std::nullopt);
}

TEST(RunLoop, AStopBeforeTheRunCountsEveryBindingAsNotRun) {
    const QueueLimits limits = on_connections({{"a"}, {"a"}}, {{"a", 1}}, std::nullopt);
    FakeRunner runner(limits);
    StopToken stop;
    stop.stop(StopReason::timed_out);
    // The second stop must not replace the first reason, which is why stopped_by is expected to be
    // timed_out below.
    stop.stop(StopReason::interrupted);
    const RunWorker worker = [&](const RunEventSink& sink) {
        return run_bindings(limits, stop, sink, RunShared{}, runner);
    };
    RecordingReporter reporter;
    RunOutcome outcome;
    run_planned(reporter, RunTargets{.name = "dev"}, 2, stop, worker, outcome);
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{"targets dev", "plan 2"}));
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_EQ(outcome.not_run, 2u);
    EXPECT_EQ(outcome.stopped_by, StopReason::timed_out);
}

TEST(RunLoop, ARefusedWorkerThreadRunsTheWorkerOnTheMainThread) {
    const QueueLimits limits = on_connections({{"a"}, {"a"}}, {{"a", 1}}, std::nullopt);
    FakeRunner runner(limits);
    StopToken stop;
    const RunWorker worker = [&](const RunEventSink& sink) {
        return run_bindings(limits, stop, sink, RunShared{}, runner);
    };
    // The return type has to be written out: a lambda that only throws would be deduced to return
    // void and wouldn't convert to a ThreadStarter.
    const ThreadStarter refusing = [](std::function<void()>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    RecordingReporter reporter;
    RunOutcome outcome;
    run_planned(reporter, RunTargets{.name = "dev"}, 2, stop, worker, outcome, refusing);
    // Two calls for the targets and the plan, then three for each of the two Bindings: started,
    // step and finished. `a` allows 1, so the run is sequential and sends no `running` events.
    EXPECT_EQ(reporter.calls.size(), 2u + 6);
    EXPECT_EQ(reports(outcome.results), (std::vector<std::string>{"r0", "r1"}));
}

}  // namespace
}  // namespace kiv
