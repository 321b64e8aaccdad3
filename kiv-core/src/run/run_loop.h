#pragma once
// The running phase of a run: report the plan, start the one run worker, and hand every event
// it and its Binding threads send to the reporter on this (the main) thread until all of them
// are done.

#include <cstddef>
#include <functional>
#include <vector>

#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/binding_threads.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_reporter.h"
#include "kiv-core/src/run/run_targets.h"
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

// Runs the planned Bindings with the run's sink; returns their results in plan order.
using RunWorker = std::function<std::vector<BindingResult>(const RunEventSink& sink)>;

// Completes the outcome that planning began: the worker's results after planning's, `not_run`
// and the stop reason. When the system refuses the worker thread, the worker runs here and its
// events are shown once it has finished.
void run_planned(RunReporter& reporter, const RunTargets& targets, std::size_t planned, const StopToken& stop,
                 const RunWorker& worker, RunOutcome& outcome, const ThreadStarter& start_thread = {});

}  // namespace kiv
