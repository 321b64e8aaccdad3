/*
 * Prints messages, diagnostics, plans and the closing summary, with a record in the run log where
 * one is due. Functions that take a `ConsoleOutput` lock its mutex themselves, while those that
 * take a `ConsoleState` expect it to be held, so the first kind must not be called under the lock.
 * The summary relies on the start time and counts that the reporter has left in the shared state.
 */
#include "kiv-cli/src/output/printing.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/output/masking.h"
#include "kiv-core/src/run/binding_result.h"
#include "lib/term/progress_bar.h"
#include "lib/term/status_line.h"
#include "lib/term/style.h"
#include "lib/text/join.h"

namespace kiv {
namespace {

using json = nlohmann::ordered_json;

// Without a kind the message says that nothing is delivered; with a kind but no path it names the
// target alone; with both, the path follows an arrow. The label depends separately on `delivers`.
void print_destination(ConsoleState& state, const PlannedDestination& d) {
    const std::string target = d.target.value_or("");
    std::string message;
    if (!d.kind)
        message = fmt::format("{}: `{}` delivers nowhere (`deliver: false`)", d.profile, target);
    else if (!d.path)
        message = fmt::format("{} ({}), target {}", d.profile, *d.kind, target);
    else
        message = fmt::format("{} ({}), target {} \u2192 {}", d.profile, *d.kind, target, *d.path);
    if (d.delivers)
        print_status_line(state, target == "dev" ? LineStyle::blue : LineStyle::yellow, "Delivers", message);
    else
        print_status_line(state, LineStyle::blue, "Keeps", message);
}

}  // namespace

// The record is written before the level tests, so a hidden line still reaches the log. The tests
// also come before the JSON branch: quiet drops everything, info drops lines with `info` false,
// debug keeps both.
void print_verb_line(ConsoleState& state, LineStyle style, std::string_view label, std::string_view message,
                     bool info) {
    write_log_record(state, info ? "INFO" : "DEBUG", fmt::format("{} {}", label, message));
    if (state.level == ConsoleLevel::quiet) return;
    if (state.level == ConsoleLevel::info && !info) return;
    if (state.json) {
        json e = json_event("line");
        e["verb"] = label;
        e["message"] = message;
        emit_json_event(state, std::move(e));
        return;
    }
    print_status_line(state, style, label, message);
}

// The line counts as info, so only the quiet level hides it. Style and label come from the caller,
// which lets notices other than warnings use it.
void print_warning(const ConsoleOutput& console, LineStyle style, std::string_view label,
                   std::string_view message) {
    auto guard = console.lock();
    print_verb_line(console.state(), style, label, message, true);
}

// In JSON mode the text goes to the log alone, with no event even at the debug level.
void print_debug(const ConsoleOutput& console, LineStyle style, std::string_view label,
                 std::string_view text) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    if (state.json) {
        write_log_record(state, "DEBUG", fmt::format("{} {}", label, text));
        return;
    }
    print_verb_line(state, style, label, text, false);
}

// No level is tested, so quiet does not hold an error back.
void print_error(const ConsoleOutput& console, std::string_view message) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    write_log_record(state, "ERROR", message);
    if (state.json) {
        json e = json_event("error");
        e["message"] = message;
        emit_json_event(state, std::move(e));
        return;
    }
    print_status_line(state, LineStyle::red, "Error", message);
}

// The prefix of the line decides its treatment and is cut off: "info: " is 6 characters long, so
// "info: loading" from plugin `p` is shown as "Waiting" with "[p] loading".
void print_plugin_log(const ConsoleOutput& console, std::string_view plugin, std::string_view line) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    if (line.starts_with("info: ")) {
        print_verb_line(state, LineStyle::blue, "Waiting", fmt::format("[{}] {}", plugin, line.substr(6)),
                        true);
        return;
    }
    if (line.starts_with("warning: ")) {
        print_verb_line(state, LineStyle::yellow, "Warning", fmt::format("[{}] {}", plugin, line.substr(9)),
                        true);
        return;
    }
    // A line without a known prefix is logged as WARN, a "debug: " line as DEBUG. On the console
    // both appear only at the debug level.
    const bool debug = line.starts_with("debug: ");
    const std::string_view text = debug ? line.substr(7) : line;
    const std::string message = fmt::format("[{}] {}", plugin, text);
    write_log_record(state, debug ? "DEBUG" : "WARN", message);
    if (state.level != ConsoleLevel::debug) return;
    if (state.json) {
        json e = json_event("plugin_log");
        e["plugin"] = plugin;
        e["message"] = text;
        emit_json_event(state, std::move(e));
        return;
    }
    print_status_line(state, LineStyle::blue, "Plugin",
                      state.color ? term::styled(message, {term::dim}) : message);
}

void print_sql_statement(const ConsoleOutput& console, std::string_view label, std::string_view statement) {
    // Only a view is shortened, so a large statement is not copied, and the work is done before
    // the mutex is taken.
    const std::string_view trimmed = term::trim_end_space(statement);
    auto guard = console.lock();
    write_indented_log_record(console.state(), "DEBUG", fmt::format("SQL {}:", label), trimmed);
}

// In text mode the parameters appear only in the log; JSON mode also sends them as an event.
void print_run_parameters(const ConsoleOutput& console, const json& parameters) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    write_log_record(state, "INFO", fmt::format("Parameters {}", to_masked_json(parameters, false)));
    if (!state.json) return;
    json e = json_event("run_parameters");
    e["parameters"] = parameters;
    emit_json_event(state, std::move(e));
}

// Writes no run-log record: the finding goes out either as an event or as one line of text.
void print_diagnostic(const ConsoleOutput& console, const Diagnostic& diagnostic) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    if (state.json) {
        json e = json_event("diagnostic");
        e["severity"] = severity_text(diagnostic.severity);
        e["code"] = code_name(diagnostic.code);
        e["file"] = diagnostic.file ? json(diagnostic.file->generic_string()) : json(nullptr);
        e["line"] = diagnostic.line ? json(*diagnostic.line) : json(nullptr);
        e["message"] = mask_console_text(diagnostic.message);
        emit_json_event(state, std::move(e));
        return;
    }
    std::string text = mask_console_text(diagnostic_text(diagnostic));
    // Only the head, up to and including the bracket, is coloured. In "error[a]: b" the match is
    // at 7, so the first 8 characters are styled and ": b" follows plain. A text without "]: " is
    // printed as it is.
    if (const std::size_t head = text.find("]: "); state.color && head != std::string::npos) {
        const int colour = diagnostic.severity == Severity::error ? term::red : term::yellow;
        text = term::styled(std::string_view(text).substr(0, head + 1), {term::bold, colour}) +
               text.substr(head + 1);
    }
    // The sink is copied while the lock is held and called after it is released, so a sink that
    // uses the console itself does not deadlock.
    auto write = state.sinks.stdout_line;
    guard.unlock();
    write(text);
}

// One lock covers the whole plan, so lines from other threads cannot land between its parts.
void print_binding_plan(const ConsoleOutput& console, const BindingPlan& plan) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    print_status_line(state, LineStyle::cyan, "Binding", binding_label(plan.report, plan.set));
    for (const auto& path : plan.compiled) print_status_line(state, LineStyle::green, "Compiled", path);
    print_status_line(state, plan.target == "dev" ? LineStyle::blue : LineStyle::yellow, "Target",
                      plan.target);
    for (const auto& q : plan.queries) {
        // A query's target is named only where it differs from the plan's.
        const std::string target = q.target != plan.target ? fmt::format(", target {}", q.target) : "";
        const std::string reads =
            q.sources.empty() ? "" : fmt::format(", reads {}", text::joined(q.sources, ", "));
        print_status_line(state, LineStyle::blue, "Query",
                          fmt::format("{} on {} ({}){}{}", q.query, q.connection, q.type, target, reads));
    }
    for (const auto& o : plan.outputs) {
        print_status_line(state, LineStyle::blue, "Output",
                          o.name ? fmt::format("{} ({}, output `{}`)", o.output, o.format, *o.name)
                                 : fmt::format("{} ({})", o.output, o.format));
        for (const auto& d : o.destinations) print_destination(state, d);
    }
    if (!plan.schedules.empty())
        print_status_line(state, LineStyle::blue, "Schedules", text::joined(plan.schedules, ", "));
}

void print_finished(const ConsoleOutput& console, std::string_view command) {
    auto guard = console.lock();
    ConsoleState& state = console.state();
    // The bar is taken out of the state and cleared before the summary is written, so the summary
    // does not meet a live bar.
    if (auto progress = std::exchange(state.progress, nullptr)) progress->finish_and_clear();
    const double x =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started_at).count();
    const std::string summary = fmt::format("'{}' in {} \u00B7 {} succeeded, {} failed", command,
                                            elapsed_text(x), state.succeeded, state.failed);
    write_log_record(state, "INFO", fmt::format("Finished {}", summary));
    if (state.json) {
        json e = json_event("finished");
        e["command"] = command;
        e["succeeded"] = state.succeeded;
        e["failed"] = state.failed;
        // The fraction is cut: 1.2345 seconds gives 1234.
        e["elapsed_ms"] = static_cast<std::uint64_t>(x * 1000);
        emit_json_event(state, std::move(e));
        return;
    }
    // A single failed binding turns the line red.
    print_status_line(state, state.failed == 0 ? LineStyle::green : LineStyle::red, "Finished", summary);
}

// `open_run_log` does nothing until this flag is set, so this has to run before the first binding
// whose log is wanted.
void capture_run_log(const ConsoleOutput& console) {
    auto guard = console.lock();
    console.state().capture = true;
}

}  // namespace kiv
