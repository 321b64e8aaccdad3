#pragma once
// The reporter of `validate`'s compile pass: prints nothing and keeps the run's target record
// and every compiled Binding plan for the command to read once the run has ended.

#include <optional>
#include <vector>

#include "kiv-core/src/run/binding_plan.h"
#include "kiv-core/src/run/run_reporter.h"
#include "kiv-core/src/run/run_targets.h"

namespace kiv {

class PlanCollector final : public RunReporter {
  public:
    const std::vector<BindingPlan>& plans() const { return plans_; }
    const std::optional<RunTargets>& target_record() const { return target_record_; }

    void report_targets(const RunTargets& targets) override { target_record_ = targets; }
    void report_plan(std::size_t) override {}
    void binding_started(const std::string&, const std::optional<std::string>&) override {}
    void open_run_log(const std::string&) override {}
    void binding_vars(const std::optional<std::string>&, const std::optional<nlohmann::ordered_json>&,
                      const nlohmann::ordered_json&) override {}
    void binding_step(StepLevel, const std::string&, const std::string&,
                      std::optional<std::chrono::nanoseconds>) override {}
    // Warnings of a Binding while it compiles are not validation findings.
    void binding_warning(const std::string&) override {}
    // The results are read from the run's outcome.
    void binding_finished(const BindingResult&) override {}
    void report_compiled(const BindingPlan& plan) override { plans_.push_back(plan); }
    void show_message(const ShownMessage&) override {}
    // Never asked in practice: the pass is not interactive. Every Set.
    SetChoice choose_set(const std::string&, const std::vector<std::string>&) override { return AllSets{}; }
    void set_running(const std::string&, bool) override {}
    TextPairCallback plugin_log_sink() override;
    SqlLogSink sql_log_sink() override;

  private:
    std::vector<BindingPlan> plans_;
    std::optional<RunTargets> target_record_;
};

}  // namespace kiv
