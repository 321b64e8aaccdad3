#pragma once
// Running the planned Bindings: one after another on the run worker, or on Binding threads that
// take them from the queue within the run-wide and per-connection limits.

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kiv-core/src/run/binding_queue.h"
#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/run_event.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_shared.h"
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

// What the run worker does for one planned Binding; never fails (failures are in the result).
class BindingRunner {
  public:
    virtual ~BindingRunner() = default;

    virtual run_events::BindingStarted started(std::size_t binding) const = 0;
    // "{report}", or "{report} [{set}]" for a Binding with a Set.
    virtual std::string label(std::size_t binding) const = 0;
    // Prepares the Binding's folders and records its run; every event goes to the sink.
    virtual BindingResult run(std::size_t binding, const RunEventSink& sink, const RunShared& shared) = 0;
    // The result of a Binding that couldn't be started.
    virtual BindingResult not_started(std::size_t binding, const std::string& error) const = 0;
};

enum class RunMode { sequential, threaded };

// One at a time when the run-wide limit is 1, or when it is unlimited and no connection allows
// more than one; threaded otherwise.
RunMode choose_run_mode(const QueueLimits& limits);

// Starts a thread or throws `std::system_error` when the system refuses one.
using ThreadStarter = std::function<std::jthread(std::function<void()>)>;

// The results in plan order; Bindings that never started (the run was stopped) left out.
std::vector<BindingResult> run_bindings(const QueueLimits& limits, const StopToken& stop,
                                        const RunEventSink& sink, RunShared shared, BindingRunner& runner,
                                        const ThreadStarter& start_thread = {});

}  // namespace kiv
