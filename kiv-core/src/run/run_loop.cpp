/*
 * Bridges the worker thread and the reporter: the worker's events go into a channel, the calling
 * thread drains it until it closes, then joins the worker and moves its results into the outcome.
 */
#include "kiv-core/src/run/run_loop.h"

#include <system_error>
#include <thread>
#include <utility>

#include "kiv-core/src/run/event_channel.h"

namespace kiv {
namespace {

// The sink goes out of scope when the worker returns, so the channel closes once the Binding
// threads' sinks are gone too.
std::vector<BindingResult> run_worker_with(const RunWorker& worker, RunEventSink sink) {
    RunEventSink own = std::move(sink);
    return worker(own);
}

}  // namespace

void run_planned(RunReporter& reporter, const RunTargets& targets, std::size_t planned, const StopToken& stop,
                 const RunWorker& worker, RunOutcome& outcome, const ThreadStarter& start_thread) {
    reporter.report_targets(targets);
    reporter.report_plan(planned);
    const TextPairCallback plugin_log = reporter.plugin_log_sink();
    const SqlLogSink sql_log = reporter.sql_log_sink();

    auto [sender, receiver] = make_event_channel();
    std::vector<BindingResult> results;
    std::jthread worker_thread;
    {
        RunEventSink sink{std::move(sender), nullptr};
        // The body gets its own copy of the sink, so the original is still usable in the catch.
        // The original must die with this block, or the receive loop below would never end.
        auto body = [&worker, &results, sink]() mutable {
            results = run_worker_with(worker, std::move(sink));
        };
        try {
            worker_thread = start_thread ? start_thread(std::move(body)) : std::jthread(std::move(body));
        } catch (const std::system_error&) {
            results = run_worker_with(worker, std::move(sink));
        }
    }
    while (auto event = receiver->receive()) dispatch_event(reporter, std::move(*event), plugin_log, sql_log);
    receiver.reset();
    // The worker's sink dies before `results` is assigned, so only the join makes `results` ready
    // to read.
    if (worker_thread.joinable()) worker_thread.join();

    // With 5 planned and 3 results, 2 weren't run; the comparison keeps the unsigned difference
    // from wrapping.
    outcome.not_run = planned > results.size() ? planned - results.size() : 0;
    outcome.stopped_by = stop.reason();
    for (BindingResult& result : results) outcome.results.push_back(std::move(result));
}

}  // namespace kiv
