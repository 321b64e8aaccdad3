/*
 * Runs the planned Bindings either in a plain loop or on threads that share one ThreadedRun. Each
 * thread repeats the same cycle: take a Binding and its connection slots under the queue's mutex,
 * run it without a lock, store the result by plan index, then give the slots back and wake the
 * waiting threads. Leaving the block that owns the threads joins them, and only then are the
 * results gathered. Both ways return results in plan order and leave out Bindings that a stop kept
 * from starting.
 */
#include "kiv-core/src/run/binding_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace kiv {
namespace {

std::vector<BindingResult> run_sequential(std::size_t bindings, const StopToken& stop,
                                          const RunEventSink& sink, const RunShared& shared,
                                          BindingRunner& runner) {
    std::vector<BindingResult> results;
    for (std::size_t binding = 0; binding < bindings; ++binding) {
        // The stop is looked at only between Bindings here; one that is already running gets no
        // check from this loop, and its result is still kept.
        if (stop.stopped()) break;
        emit_event(sink, RunEvent{runner.started(binding)});
        BindingResult result = runner.run(binding, sink, shared);
        // The event is built before the move below, which may leave `result` emptied.
        emit_event(sink, RunEvent{run_events::BindingFinished{result}});
        results.push_back(std::move(result));
    }
    return results;
}

// What the Binding threads of one run share.
struct ThreadedRun {
    // These are references, so what they name must outlive the threads; run_bindings holds its own
    // `shared` until run_threaded returns.
    const QueueLimits& limits;
    const StopToken& stop;
    const RunEventSink& sink;
    const RunShared& shared;
    BindingRunner& runner;

    // Guards `queue`. It is never held together with `results_lock`, so the two need no locking
    // order.
    std::mutex queue_lock;
    std::condition_variable queue_changed;
    BindingQueue queue;
    std::mutex results_lock;
    // One place per Binding in plan order; a place stays empty when its Binding never ran.
    std::vector<std::optional<BindingResult>> results;

    ThreadedRun(const QueueLimits& limits, const StopToken& stop, const RunEventSink& sink,
                const RunShared& shared, BindingRunner& runner)
        : limits(limits),
          stop(stop),
          sink(sink),
          shared(shared),
          runner(runner),
          queue(limits.binding_connections.size()),
          results(limits.binding_connections.size()) {}

    // The next Binding to run, waiting while none may start; none once the run is stopped or
    // every Binding is taken.
    std::optional<std::size_t> take() {
        std::unique_lock guard(queue_lock);
        while (true) {
            // Checked again after every wake-up. A stop doesn't signal `queue_changed` here, so a
            // waiting thread notices it once a running Binding finishes or another thread leaves.
            if (stop.stopped() || queue.all_taken()) {
                guard.unlock();
                // Wakes the threads still waiting, so that they find the same end condition and
                // leave too instead of sleeping until the next release.
                queue_changed.notify_all();
                return std::nullopt;
            }
            // Choosing and taking happen under one hold of the lock; otherwise two threads could
            // choose the same Binding or the same last slot.
            if (auto binding = next_binding(limits, queue)) {
                take_connection_slots(queue, *binding, limits.binding_connections[*binding]);
                return binding;
            }
            queue_changed.wait(guard);
        }
    }

    void run_one(std::size_t binding) {
        const std::string label = runner.label(binding);
        RunEventSink own = binding_event_sink(sink);
        // Paired with the `false` sent after the run, using the same label both times.
        own.sender.send(RunEvent{run_events::SetRunning{label, true}});
        emit_event(own, RunEvent{runner.started(binding)});
        BindingResult result = runner.run(binding, own, shared);
        emit_event(own, RunEvent{run_events::BindingFinished{result}});
        own.sender.send(RunEvent{run_events::SetRunning{label, false}});
        flush_events(own);
        {
            std::lock_guard guard(results_lock);
            // Stored by plan index, so finishing order doesn't matter: if Binding 2 ends before
            // Binding 0, it still comes third.
            results[binding] = std::move(result);
        }
        {
            std::lock_guard guard(queue_lock);
            // Changed under the mutex that take() holds from its check until it waits, so a thread
            // about to wait can't miss the notification that follows.
            release_connection_slots(queue, limits.binding_connections[binding]);
        }
        // All are woken because one release can let several Bindings start: a connection with
        // limit 4 opens up to its full limit once its first Binding has finished.
        queue_changed.notify_all();
    }

    void thread_loop() {
        while (auto binding = take()) run_one(*binding);
    }
};

// The std::jthread constructor throws std::system_error when no thread can be started, which is
// the failure run_threaded catches.
std::jthread start_default_thread(std::function<void()> body) { return std::jthread(std::move(body)); }

// The smaller of what the connections allow and the run-wide limit: 6 runnable with a limit of 4
// gives 4 threads, and without a limit 6.
std::size_t thread_count(const QueueLimits& limits) {
    std::size_t count = runnable_at_once(limits);
    if (limits.max_running)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *limits.max_running));
    return count;
}

std::vector<BindingResult> run_threaded(const QueueLimits& limits, const StopToken& stop,
                                        const RunEventSink& sink, const RunShared& shared,
                                        BindingRunner& runner, const ThreadStarter& start_thread) {
    ThreadedRun run(limits, stop, sink, shared, runner);
    const std::size_t wanted = thread_count(limits);
    {
        // Declared after `run` and in its own block: the std::jthread destructors join here, so no
        // thread outlives `run` or still writes results when they are read below.
        std::vector<std::jthread> threads;
        threads.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                threads.push_back(start_thread([&run] { run.thread_loop(); }));
            } catch (const std::system_error& error) {
                // The threads that did start take every Binding; with none, nothing can run.
                if (threads.empty()) {
                    const std::string message = fmt::format("can't start a Binding thread: {}", error.what());
                    std::vector<BindingResult> failed;
                    // No thread has taken anything at this point, so every Binding gets a failed
                    // result and a finished event, though none had a started event.
                    for (std::size_t binding = 0; binding < limits.binding_connections.size(); ++binding) {
                        failed.push_back(runner.not_started(binding, message));
                        emit_event(sink, RunEvent{run_events::BindingFinished{failed.back()}});
                    }
                    return failed;
                }
                // With 2 of 4 threads started, the text reads "the run goes on with 2 Binding
                // threads of 4", followed by the system's error.
                emit_warning(sink,
                             fmt::format("the run goes on with {} Binding thread{} of {}: {}", threads.size(),
                                         threads.size() == 1 ? "" : "s", wanted, error.what()));
                break;
            }
        }
    }
    // The threads are joined by now, so `results_lock` isn't needed.
    std::vector<BindingResult> results;
    for (auto& result : run.results)
        if (result) results.push_back(std::move(*result));
    return results;
}

}  // namespace

// A run-wide limit decides alone, whatever the connections allow. Without one, limits of 1 and 1
// run sequentially even on two different connections, while 1 and 4 run threaded.
RunMode choose_run_mode(const QueueLimits& limits) {
    if (limits.max_running) return *limits.max_running > 1 ? RunMode::threaded : RunMode::sequential;
    const bool some_connection_shares =
        std::ranges::any_of(limits.connection_limits, [](const auto& entry) { return entry.second > 1; });
    return some_connection_shares ? RunMode::threaded : RunMode::sequential;
}

std::vector<BindingResult> run_bindings(const QueueLimits& limits, const StopToken& stop,
                                        const RunEventSink& sink, RunShared shared, BindingRunner& runner,
                                        const ThreadStarter& start_thread) {
    const std::size_t bindings = limits.binding_connections.size();
    // Bindings that run one after another overwrite each other's deliveries just as well.
    shared.delivery_claims = std::make_shared<DeliveryClaims>();
    if (choose_run_mode(limits) == RunMode::sequential)
        return run_sequential(bindings, stop, sink, shared, runner);
    // An empty ThreadStarter, which is the default argument, counts as false and gives way to
    // start_default_thread.
    return run_threaded(limits, stop, sink, shared, runner,
                        start_thread ? start_thread : start_default_thread);
}

}  // namespace kiv
