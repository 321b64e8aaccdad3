/*
 * Lets tests of the Binding threads see what overlapped without real work. Each call of run()
 * enters, emits one step, calls the test's hooks and leaves; entering and leaving update shared
 * counters and a logical clock under one mutex. Afterwards a test reads the intervals and the
 * highest counts and compares them with the limits it gave. The hooks are called without the lock,
 * possibly from several threads at once, so set them before the run starts and make them
 * thread-safe.
 */
#pragma once
// A Binding runner that runs nothing: each Binding waits a little, while the runner records
// when it ran and how many Bindings ran at once on each connection.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/run/binding_threads.h"

namespace kiv::testing {

class FakeRunner : public BindingRunner {
  public:
    // `start` and `end` are ticks of a shared counter, not times. Two Bindings one after the other
    // give (0,1) and (2,3); two that overlap give, for example, (0,2) and (1,3).
    struct Interval {
        std::size_t binding;
        int start;
        int end;
    };

    explicit FakeRunner(QueueLimits limits) : limits_(std::move(limits)) {}

    // How long each Binding takes; none by default.
    std::function<std::chrono::microseconds(std::size_t)> duration = [](std::size_t) {
        return std::chrono::microseconds(0);
    };
    // Called while the Binding runs, on its thread.
    std::function<void(std::size_t, const RunEventSink&)> during = [](std::size_t, const RunEventSink&) {};

    run_events::BindingStarted started(std::size_t binding) const override {
        return {fmt::format("r{}", binding), std::nullopt};
    }
    std::string label(std::size_t binding) const override { return fmt::format("r{}", binding); }

    BindingResult run(std::size_t binding, const RunEventSink& sink, const RunShared&) override {
        const int start = enter(binding);
        emit_step(sink, StepLevel::debug, "Executed", fmt::format("r{}", binding));
        during(binding, sink);
        // Sleeps outside the lock; holding it here would keep other Bindings from entering, and no
        // overlap could be seen.
        std::this_thread::sleep_for(duration(binding));
        leave(binding, start);
        BindingResult result;
        result.report = fmt::format("r{}", binding);
        result.binding = "default";
        return result;
    }

    // Gives an error result and touches neither the counters nor the intervals, so a Binding that
    // didn't start leaves no trace there.
    BindingResult not_started(std::size_t binding, const std::string& error) const override {
        BindingResult result;
        result.report = fmt::format("r{}", binding);
        result.status = RunStatus::error;
        result.error = error;
        return result;
    }

    std::vector<Interval> intervals() const {
        std::lock_guard guard(lock_);
        return intervals_;
    }
    std::map<std::string, std::size_t> most_at_once() const {
        std::lock_guard guard(lock_);
        return most_;
    }
    std::size_t most_overall() const {
        std::lock_guard guard(lock_);
        return most_overall_;
    }

  private:
    // Raises the counts and their peaks in one locked step, so a peak can't miss a moment when
    // Bindings overlapped. `binding_connections` needs an entry for each Binding index. The tick
    // returned is handed to leave().
    int enter(std::size_t binding) {
        std::lock_guard guard(lock_);
        for (const std::string& connection : limits_.binding_connections[binding])
            most_[connection] = std::max(most_[connection], ++running_[connection]);
        most_overall_ = std::max(most_overall_, ++running_overall_);
        return clock_++;
    }
    void leave(std::size_t binding, int start) {
        std::lock_guard guard(lock_);
        for (const std::string& connection : limits_.binding_connections[binding]) --running_[connection];
        --running_overall_;
        // Added on leaving, so the list is in order of finishing and holds no Binding that is
        // still running.
        intervals_.push_back({binding, start, clock_++});
    }

    QueueLimits limits_;
    // Mutable so that the const getters can lock it; they return copies, which stay valid while
    // other Bindings go on.
    mutable std::mutex lock_;
    int clock_ = 0;
    std::map<std::string, std::size_t> running_;
    std::map<std::string, std::size_t> most_;
    std::size_t running_overall_ = 0;
    std::size_t most_overall_ = 0;
    std::vector<Interval> intervals_;
};

}  // namespace kiv::testing
