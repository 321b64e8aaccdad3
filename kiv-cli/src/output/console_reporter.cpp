/*
 * Turns the events of a run into run-log records and then, depending on the console's `json` flag,
 * into JSON events or status lines. Operations that touch the console state hold its mutex,
 * because the primitives they call expect that, and leave there what later calls need: the label,
 * the counts, the buffered records and the progress bar. For one binding the order is start,
 * opening of the run log, then vars, steps and warnings, then the finish, which clears the label
 * and closes the log. Records are handed to the log before any verbosity test, so the console
 * level does not thin them out here.
 */
#include "kiv-cli/src/output/console_reporter.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/output/json_records.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-cli/src/output/set_prompt.h"
#include "kiv-core/src/run/run_plan.h"
#include "lib/os/system.h"
#include "lib/term/progress_bar.h"
#include "lib/term/status_line.h"
#include "lib/term/style.h"
#include "lib/text/join.h"

namespace kiv {
namespace {

using json = nlohmann::ordered_json;

// An absent value becomes an explicit null, so the member still appears in the event.
template <typename T>
json or_null(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// Without colour the text comes back unchanged, with no escape sequences in it.
std::string dimmed(const ConsoleState& state, std::string_view text) {
    return state.color ? term::styled(text, {term::dim}) : std::string(text);
}

std::string bold(const ConsoleState& state, std::string_view text) {
    return state.color ? term::styled(text, {term::bold}) : std::string(text);
}

// Fractions are cut, not rounded: 1,999,999 ns gives 1.
std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The count is in nanoseconds, so 1,500,000,000 gives 1.5.
double seconds_of(std::chrono::nanoseconds elapsed) { return static_cast<double>(elapsed.count()) / 1e9; }

struct StatusLook {
    std::string_view word;
    LineStyle style;
};

// The word serves both the log record and the status line of a finished binding. Cancelled and
// timed-out runs share the red of a failure.
StatusLook status_look(RunStatus status) {
    switch (status) {
        case RunStatus::success:
            return {"Succeeded", LineStyle::green};
        case RunStatus::error:
            return {"Failed", LineStyle::red};
        case RunStatus::dry_run:
            return {"Compiled", LineStyle::green};
        case RunStatus::checked:
            return {"Checked", LineStyle::green};
        case RunStatus::cancelled:
            return {"Cancelled", LineStyle::red};
        case RunStatus::timed_out:
            return {"Timed out", LineStyle::red};
    }
    // Reached only by a value outside the cases above, which then reads as a failure.
    return {"Failed", LineStyle::red};
}

}  // namespace

// The JSON branch writes its own log record because `emit_json_event` is given only the event; in
// the text branch `print_verb_line` writes the record itself.
void ConsoleReporter::report_targets(const RunTargets& targets) {
    const std::string text = describe_targets(targets);
    {
        // The guard lives in this inner block so that the mutex is free again before
        // `binding_warning` below locks it. The mutex is not recursive, so holding it across that
        // call would deadlock.
        auto guard = console_.lock();
        ConsoleState& state = console_.state();
        if (state.json) {
            write_log_record(state, "INFO", fmt::format("Target {}", text));
            json e = json_event("targets");
            e["target"] = to_json(targets);
            emit_json_event(state, std::move(e));
        } else {
            print_verb_line(state, LineStyle::blue, "Target", text, true);
        }
    }
    if (auto hint = target_mismatch_hint(targets)) binding_warning(*hint);
}

// The progress bar is created only in text mode, above the quiet level, with at least one binding
// and with a terminal behind the error descriptor. Elsewhere `state.progress` is left as it was,
// so the other operations test it before use.
void ConsoleReporter::report_plan(std::size_t bindings) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    // `print_finished` measures from this moment, so time spent before the plan is not in the
    // total.
    state.started_at = std::chrono::steady_clock::now();
    // 1 gives "1 Binding"; 0 and 2 give "0 Bindings" and "2 Bindings".
    const std::string text = fmt::format("{} Binding{}", bindings, bindings == 1 ? "" : "s");
    write_log_record(state, "INFO", fmt::format("Running {}", text));
    if (state.json) {
        json e = json_event("plan");
        e["bindings"] = bindings;
        emit_json_event(state, std::move(e));
        return;
    }
    if (state.level == ConsoleLevel::quiet) return;
    print_status_line(state, LineStyle::blue, "Running", text);
    if (bindings == 0 || !os::is_terminal(state.sinks.stderr_fd)) return;
    // A bar left from an earlier plan is taken out of the state and cleared from the terminal
    // before the new one starts. The new length is the number of bindings, since
    // `binding_finished` advances the bar by one each time.
    if (auto old = std::exchange(state.progress, nullptr)) old->finish_and_clear();
    state.progress = std::make_shared<term::ProgressBar>(
        term::ProgressBarOptions{.fd = state.sinks.stderr_fd, .length = bindings, .color = state.color});
}

// The label and the emptied buffer are set before the first record is written, so nothing of the
// previous binding is left in `binding_lines` when its log is opened.
void ConsoleReporter::binding_started(const std::string& report, const std::optional<std::string>& set) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    state.capture_binding = true;
    state.binding_seen = true;
    state.binding_lines.clear();
    state.binding_label = binding_label(report, set);
    write_log_record(state, "INFO", "Started");
    // While labels are in `running`, the bar's text belongs to `set_running`, so it is not
    // overwritten here.
    if (state.progress && state.running.empty()) state.progress->set_message(state.binding_label);
    if (state.json) {
        json e = json_event("binding_start");
        e["report"] = report;
        e["set"] = or_null(set);
        emit_json_event(state, std::move(e));
        return;
    }
    // The status line needs the debug level, whereas the JSON event above is sent at every level.
    if (state.level == ConsoleLevel::debug)
        print_status_line(state, LineStyle::blue, "Started", state.binding_label);
}

// Needs `capture`, which `capture_run_log` sets. Call it after `binding_started`, which empties
// `binding_lines`; the records buffered since then are replayed here. If the file cannot be
// opened, the method returns quietly and leaves the buffers and any open log as they were.
void ConsoleReporter::open_run_log(const std::string& path) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    if (!state.capture) return;
    // Append mode keeps what the file already holds, and binary mode writes the line breaks of the
    // records unchanged.
    std::ofstream file(path, std::ios::app | std::ios::binary);
    if (!file.is_open()) return;
    // The preamble goes first, then the binding's own records, so the file reads in the order of
    // events.
    for (const auto* lines : {&state.preamble_lines, &state.binding_lines})
        for (const std::string& record : *lines)
            file.write(record.data(), static_cast<std::streamsize>(record.size()));
    file.flush();
    // Only the binding's records are dropped. The preamble stays, because the log of the next
    // binding starts with it too.
    state.binding_lines.clear();
    state.run_log.reset();
    state.run_log.emplace(std::move(file));
}

// A schedule without vars is logged with an empty object, while the event carries null for them,
// so JSON readers can tell the two cases apart.
void ConsoleReporter::binding_vars(const std::optional<std::string>& schedule,
                                   const std::optional<json>& schedule_vars, const json& vars) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    if (schedule)
        write_log_record(state, "INFO",
                         fmt::format("Schedule {} vars {}", *schedule,
                                     to_masked_json(schedule_vars.value_or(json::object()), false)));
    // Masked once and used for both the log record and the debug status line.
    const std::string vars_text = to_masked_json(vars, false);
    write_log_record(state, "INFO", fmt::format("Vars {}", vars_text));
    if (state.json) {
        json e = json_event("binding_vars");
        e["schedule"] = or_null(schedule);
        e["schedule_vars"] = schedule_vars ? *schedule_vars : json(nullptr);
        e["vars"] = vars;
        emit_json_event(state, std::move(e));
        return;
    }
    if (state.level == ConsoleLevel::debug)
        print_status_line(state, LineStyle::blue, "Vars", dimmed(state, vars_text));
}

// The bar's text and the log record are updated even for a step that is not shown.
void ConsoleReporter::binding_step(StepLevel level, const std::string& verb, const std::string& message,
                                   std::optional<std::chrono::nanoseconds> elapsed) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    const bool info = level == StepLevel::info;
    if (state.progress && state.running.empty())
        state.progress->set_message(fmt::format("{} · {} {}", state.binding_label, verb, message));
    // A debug console shows both kinds of step, an info console only info steps, and a quiet one
    // neither. A debug step on an info console therefore reaches the log but gives no line and no
    // event.
    const bool shown = state.level == ConsoleLevel::debug || (state.level == ConsoleLevel::info && info);
    if (state.json) {
        // In JSON mode the record is at DEBUG level and without the time; the time travels in the
        // event as `elapsed_ms`.
        write_log_record(state, "DEBUG", fmt::format("{} {}", verb, message));
        if (!shown) return;
        json e = json_event("step");
        e["binding"] = state.binding_label;
        e["verb"] = verb;
        e["message"] = message;
        e["elapsed_ms"] = elapsed ? json(whole_milliseconds(*elapsed)) : json(nullptr);
        emit_json_event(state, std::move(e));
        return;
    }
    // Kept plain for the log record; only the status line below dims it, so no escape sequences
    // for the time enter the log.
    const std::string when = elapsed ? format_elapsed(*elapsed) : "";
    const std::string text = elapsed ? fmt::format("{} {}", when, message) : message;
    write_log_record(state, info ? "INFO" : "DEBUG", fmt::format("{} {}", verb, text));
    if (!shown) return;
    print_status_line(state, LineStyle::cyan, verb,
                      elapsed ? fmt::format("{} {}", dimmed(state, when), message) : message);
}

// Also called outside a binding, as `report_targets` does. After a binding ends the label is
// empty, and the event then carries an empty `binding`.
void ConsoleReporter::binding_warning(const std::string& message) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    write_log_record(state, "WARN", message);
    if (state.json) {
        json e = json_event("warning");
        e["binding"] = state.binding_label;
        e["message"] = message;
        emit_json_event(state, std::move(e));
        return;
    }
    if (state.level != ConsoleLevel::quiet) print_status_line(state, LineStyle::yellow, "Warning", message);
}

// The label is built from the result and not read from the state, because the state's label is
// cleared halfway through, before the status line is printed.
void ConsoleReporter::binding_finished(const BindingResult& result) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    const std::string label = binding_label(result.report, result.set);
    const StatusLook look = status_look(result.status);
    // The conditional yields one of the two counters itself, so the increment changes the state.
    // `print_finished` reports both.
    ++(is_failed_status(result.status) ? state.failed : state.succeeded);
    if (state.progress) state.progress->increment();
    // An error text takes the place of the summary. The record's level below follows the presence
    // of that text, not the status.
    const std::string& detail = result.error ? *result.error : result.summary;
    write_log_record(state, result.error ? "ERROR" : "INFO",
                     fmt::format("{} in {} {}", look.word, elapsed_text(seconds_of(result.elapsed)), detail));
    // The closing record above has to come first: resetting `run_log` closes the file, and the
    // flag ends the capture for this binding.
    state.binding_label.clear();
    state.run_log.reset();
    state.capture_binding = false;
    if (state.json) {
        json e = json_event("binding_end");
        e["report"] = result.report;
        e["set"] = or_null(result.set);
        e["status"] = run_status_text(result.status);
        e["elapsed_ms"] = whole_milliseconds(result.elapsed);
        e["error"] = or_null(result.error);
        // Name and kind both derive from the error code, so they are null together.
        e["error_code"] = result.error_code ? json(error_code_name(*result.error_code)) : json(nullptr);
        e["error_kind"] =
            result.error_code ? json(error_kind_text(error_kind_of(*result.error_code))) : json(nullptr);
        e["summary"] = result.summary;
        json files = json::array();
        for (const auto& file : result.files) files.push_back(file.string());
        e["files"] = std::move(files);
        e["schedule"] = or_null(result.schedule);
        e["schedule_vars"] = result.schedule_vars ? *result.schedule_vars : json(nullptr);
        e["vars"] = result.vars;
        e["timezone"] = result.timezone;
        emit_json_event(state, std::move(e));
        return;
    }
    // Quiet hides successes but still lets failures through.
    if (state.level == ConsoleLevel::quiet && !is_failed_status(result.status)) return;
    print_status_line(
        state, look.style, look.word,
        fmt::format("{} {}  {}", dimmed(state, format_elapsed(result.elapsed)), bold(state, label), detail));
}

// The log and the text console get one entry for each path, while JSON gets a single event with
// the whole plan. No level is tested here, so quiet does not suppress the result.
void ConsoleReporter::report_compiled(const BindingPlan& plan) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    for (const auto& path : plan.compiled) write_log_record(state, "INFO", fmt::format("Compiled {}", path));
    if (state.json) {
        json e = json_event("compiled");
        e["plan"] = to_json(plan);
        emit_json_event(state, std::move(e));
        return;
    }
    for (const auto& path : plan.compiled) print_status_line(state, LineStyle::green, "Compiled", path);
}

void ConsoleReporter::show_message(const ShownMessage& message) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    // Title and text form one record that spans several lines; the notes are not part of it.
    write_log_record(state, "INFO", fmt::format("Message {}\n{}", message.title, message.text));
    if (state.json) {
        json e = json_event("message");
        e["message"] = to_json(message);
        emit_json_event(state, std::move(e));
        return;
    }
    print_status_line(
        state, LineStyle::green, "Message",
        message.output ? fmt::format("{} (output `{}`)", message.title, *message.output) : message.title);
    // The label is empty and the message begins with a line break, so the indented text starts on
    // its own line below the title.
    print_status_line(state, LineStyle::blue, "", std::string("\n").append(term::indent_lines(message.text)));
    for (const auto& note : message.notes) print_status_line(state, LineStyle::blue, "Note", note);
}

// Takes no lock here; the prompt receives the console handle itself.
SetChoice ConsoleReporter::choose_set(const std::string& report, const std::vector<std::string>& sets) {
    return prompt_set_choice(console_, report, sets);
}

// With "a" and "b" running the bar reads "running a, b". Once the list is empty, `binding_started`
// and `binding_step` set the bar's text again.
void ConsoleReporter::set_running(const std::string& label, bool on) {
    auto guard = console_.lock();
    ConsoleState& state = console_.state();
    if (on)
        state.running.push_back(label);
    else
        std::erase(state.running, label);
    if (state.progress) state.progress->set_message("running " + text::joined(state.running, ", "));
}

// The callback holds its own copy of the console handle, which shares the state, so it stays valid
// after the reporter is gone. It locks the mutex on each call and must not be invoked by code that
// already holds it.
TextPairCallback ConsoleReporter::plugin_log_sink() {
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [console = console_](std::string_view plugin, std::string_view line) {
            print_plugin_log(console, plugin, line);
        });
}

// Same ownership and locking as the plugin sink, but the statements go only to the run log.
SqlLogSink ConsoleReporter::sql_log_sink() {
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [console = console_](std::string_view location, std::string_view sql) {
            print_sql_statement(console, location, sql);
        });
}

}  // namespace kiv
