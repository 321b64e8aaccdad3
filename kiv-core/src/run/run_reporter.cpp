/*
 * Routes each run event to the reporter method or log callback that handles its type.
 * dispatch_event visits the event's variant with a Dispatch, whose overloads pass the event's
 * fields on. A batch goes back through dispatch_event for each inner event with the same reporter
 * and callbacks, so nested batches unfold depth first.
 */
#include "kiv-core/src/run/run_reporter.h"

#include <utility>

namespace kiv {
namespace {

struct Dispatch {
    RunReporter& reporter;
    const TextPairCallback& plugin_log;
    const SqlLogSink& sql_log;

    void operator()(run_events::BindingStarted& e) const { reporter.binding_started(e.report, e.set); }
    void operator()(run_events::RunLog& e) const { reporter.open_run_log(e.path); }
    void operator()(run_events::BindingVars& e) const {
        reporter.binding_vars(e.schedule, e.schedule_vars, e.vars);
    }
    void operator()(run_events::Step& e) const {
        reporter.binding_step(e.level, e.verb, e.message, e.elapsed);
    }
    void operator()(run_events::Warning& e) const { reporter.binding_warning(e.message); }
    void operator()(run_events::BindingFinished& e) const { reporter.binding_finished(e.result); }
    void operator()(run_events::Compiled& e) const { reporter.report_compiled(e.plan); }
    void operator()(run_events::ShowMessage& e) const { reporter.show_message(e.message); }
    void operator()(run_events::PluginLog& e) const {
        // Without a callback the line is dropped and the reporter isn't told.
        if (plugin_log) (*plugin_log)(e.plugin, e.line);
    }
    void operator()(run_events::SqlLog& e) const {
        if (sql_log) (*sql_log)(e.location, e.sql);
    }
    void operator()(run_events::SetRunning& e) const { reporter.set_running(e.label, e.on); }
    void operator()(run_events::Batch& e) const {
        // The inner events can be moved out because dispatch_event owns its event by value and
        // visits it as non-const.
        for (RunEvent& inner : e.events) dispatch_event(reporter, std::move(inner), plugin_log, sql_log);
    }
};

}  // namespace

void dispatch_event(RunReporter& reporter, RunEvent event, const TextPairCallback& plugin_log,
                    const SqlLogSink& sql_log) {
    std::visit(Dispatch{reporter, plugin_log, sql_log}, event.value);
}

}  // namespace kiv
