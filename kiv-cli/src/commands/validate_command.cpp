/*
 * Validates a project in stages that append to one Validation: load, manifest, plugin and option
 * checks, a dry compile, then connection settings. The compile is skipped once an error is known,
 * and the connection checks normally use the targets it reports, so the order of the stages
 * matters. run_validate syncs packages first, prints the result as text or JSON, and returns 2 for
 * no project, 1 for a failed validation and 0 for a passed one. With the live option, a passed
 * project goes through the engine a second time and that outcome decides the exit code.
 */
#include "kiv-cli/src/commands/validate_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/time_settings_check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/request_args.h"
#include "kiv-cli/src/args/run_settings.h"
#include "kiv-cli/src/commands/plan_collector.h"
#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-cli/src/commands/validation.h"
#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/console_session_report.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/binding/option_checks.h"
#include "kiv-core/src/binding/profile_settings.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/src/run/exit_code.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/session/project_steps.h"
#include "kiv-core/src/session/run_engine.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

// A Binding that queries its database while it renders can't be checked without one.
bool needs_database(std::string_view error) {
    // Both tests rest on the wording of the error text, so a change of those messages changes the
    // result. A name stands between the two parts searched for below: "`columns('orders')`
    // failed:" holds both.
    if (error.find("run_query() failed:") != std::string_view::npos) return true;
    return error.find("`columns('") != std::string_view::npos &&
           error.find("')` failed:") != std::string_view::npos;
}

// Turns one engine outcome into findings: an error of the run as a whole first, then one finding
// for each Binding that ended in error. A Binding that needs its database gives a warning, so by
// itself it fails the validation only under `--strict`.
void add_compile_findings(Validation& validation, const RunOutcome& outcome) {
    if (outcome.error) {
        push_error(
            validation.diagnostics,
            outcome.error_is_target ? DiagnosticCode::missing_target_entry : DiagnosticCode::invalid_selector,
            std::nullopt, std::nullopt, *outcome.error);
    }
    for (const BindingResult& result : outcome.results) {
        if (result.status != RunStatus::error) continue;
        const std::string set = result.set ? fmt::format(", Set `{}`", *result.set) : std::string();
        const std::string error = result.error.value_or("");
        if (needs_database(error)) {
            push_warning(validation.diagnostics, DiagnosticCode::compile_needs_run, std::nullopt,
                         std::nullopt,
                         fmt::format("report `{}`{} queries the database while rendering and can only be "
                                     "checked by `kiv run`: {}",
                                     result.report, set, error));
        } else {
            push_error(validation.diagnostics, DiagnosticCode::compile_failed, std::nullopt, std::nullopt,
                       fmt::format("report `{}`{} doesn't compile: {}", result.report, set, error));
        }
    }
}

// Without `--set` the request asks for `all`, so every Set is compiled. dry_run sets this pass
// apart from the live one, which sets check instead.
RunRequest compile_pass_request(const ValidateArgs& args, const std::optional<std::string>& selection) {
    RunRequest request = project_request(args.project);
    request.selector = selection;
    request.set = args.set.value_or("all");
    request.dry_run = true;
    return request;
}

// Runs the engine with a collector in place of a console reporter, so the targets and plans are
// kept in the Validation instead of printed. Needs a loaded project, since validation.project is
// dereferenced unchecked; validate_project returns earlier when there is none.
void compile_pass(Validation& validation, const ValidateArgs& args,
                  const std::optional<std::string>& selection) {
    PlanCollector collector;
    const RunOutcome outcome =
        run_engine(*validation.project, compile_pass_request(args, selection), collector);
    validation.targets = collector.target_record();
    validation.plans = collector.plans();
    add_compile_findings(validation, outcome);
}

// With --all-targets every entry of every profile, whatever else was found; otherwise the
// entries the compiled run uses, once nothing else is wrong.
void check_connection_settings(Validation& validation, bool all_targets) {
    const Project& project = *validation.project;
    if (all_targets) {
        check_profile_settings(project, all_profile_targets(project), validation.diagnostics);
    } else if (validation.targets && !has_errors(validation.diagnostics)) {
        // The targets are empty when the compile pass didn't run, so this branch needs both a pass
        // that reported them and no error so far, including those the pass itself added.
        check_profile_settings(project, connection_check_pairs(*validation.targets), validation.diagnostics);
    }
}

// Fills one Validation from top to bottom, each step adding to the same diagnostics. The later
// conditions read has_errors on that growing list, so moving a step can change which of the
// following ones run.
Validation validate_project(const ValidateArgs& args, const std::optional<std::string>& selection) {
    Validation validation;
    LoadResult loaded = load_project_with_target(args.project.project_dir, load_options(args.project));
    validation.diagnostics = std::move(loaded.diagnostics);
    if (loaded.project) {
        for (const auto& [report, findings] : loaded.project->render_findings)
            for (const Diagnostic& finding : findings) push_diagnostic(validation.diagnostics, finding);
        validation.report_errors = diagnostics_for_selection(*loaded.project, validation.diagnostics);
        // Set here, before run_validate prints anything of the result, so that the masking of the
        // output knows the values.
        set_mask_secrets(loaded.project->mask_secrets);
    }
    validation.project = std::move(loaded.project);
    // Taken after the move, so it points into validation; a pointer into loaded.project would show
    // a moved-from project.
    const Project* project = validation.project ? &*validation.project : nullptr;
    // Called even without a project, with a null pointer. A failure becomes a finding instead of
    // ending the validation.
    if (auto manifest = refresh_manifest(project, validation.report_errors, args.project.project_dir,
                                         args.project.target_path, ManifestChecksum::skipped);
        !manifest)
        push_error(validation.diagnostics, DiagnosticCode::target_path_unwritable, std::nullopt, std::nullopt,
                   manifest.error().message);
    if (!project) return validation;

    // A project with errors has its options checked all the same, and a plugin that can't be
    // found is then only a warning.
    const bool auto_install = !args.project.no_auto_install;
    // Computed before the two plugin steps add their findings, so an error from them doesn't
    // switch the option checks to lenient.
    const bool lenient = !auto_install || has_errors(validation.diagnostics);
    plugin_check_diagnostics(*project, auto_install, validation.diagnostics);
    resolve_plugins_with_hints(*project, auto_install, validation.diagnostics);
    check_plugin_options(*project, lenient, validation.diagnostics);
    // By now the list holds the plugin and option errors too; a single error skips the compile and
    // leaves targets and plans empty.
    if (!has_errors(validation.diagnostics)) compile_pass(validation, args, selection);
    if (validation.targets)
        if (auto hint = target_mismatch_hint(*validation.targets))
            push_warning(validation.diagnostics, DiagnosticCode::target_mismatch, std::nullopt, std::nullopt,
                         std::move(*hint));
    check_connection_settings(validation, args.all_targets);
    // Under `--strict` two warnings and no errors give false; without it the same findings give
    // true.
    validation.passed =
        !has_errors(validation.diagnostics) && !(args.strict && warning_count(validation.diagnostics) > 0);
    return validation;
}

void print_validation(const ConsoleOutput& console, const Validation& validation,
                      const std::optional<std::string>& selection) {
    const auto write_line = console.state().sinks.stdout_line;
    for (const Diagnostic* diagnostic : sorted_diagnostics(validation.diagnostics))
        print_diagnostic(console, *diagnostic);
    if (const Project* project = validation.project ? &*validation.project : nullptr) {
        // With a selection each plan is shown by itself; without one only their number is, as in
        // "Compiled 3 Bindings into", followed by the folder.
        if (selection) {
            for (const BindingPlan& plan : validation.plans) print_binding_plan(console, plan);
        } else if (!validation.plans.empty()) {
            write_line(fmt::format(
                "Compiled {} Binding{} into {}/", validation.plans.size(), plural(validation.plans.size()),
                relative_slash_path(project->project_folder, project->target_folder.path / "compiled")));
        }
        print_warning(console, LineStyle::blue, "Profiles",
                      describe_setting_origin(project->profiles.folder, project->profiles.origin,
                                              project->profiles.found.has_value()));
        // Without a compile pass there are no reported targets, so the name and source held by the
        // project are shown in their place.
        print_warning(console, LineStyle::blue, "Target",
                      validation.targets ? describe_targets(*validation.targets)
                                         : fmt::format("{} ({})", project->target.name,
                                                       run_target_source_text(project->target.source)));
        for (const std::string& line : setting_lines(project->settings))
            print_debug(console, LineStyle::blue, "Setting", line);
    }
    const std::size_t errors = error_count(validation.diagnostics);
    const std::size_t warnings = warning_count(validation.diagnostics);
    // The verdict and the counts are separate: under `--strict` the line can read "Validation
    // failed: 0 errors, 2 warnings".
    write_line(fmt::format("Validation {}: {} error{}, {} warning{}", validation.passed ? "passed" : "failed",
                           errors, plural(errors), warnings, plural(warnings)));
}

// Sends the same selection through the engine again with check set, this time with a reporter that
// writes to the console. The exit code comes from this outcome alone, since the offline checks
// have passed by then.
int live_check(const ValidateArgs& args, const ConsoleOutput& console, const Project& project,
               const std::optional<std::string>& selection) {
    RunRequest request = project_request(args.project);
    request.selector = selection;
    request.set = args.set;
    request.check = true;
    ConsoleReporter reporter(console);
    const RunOutcome outcome = run_engine(project, request, reporter);
    if (outcome.error) {
        print_error(console, *outcome.error);
    } else {
        print_finished(console, "validate --live");
    }
    return run_exit_code(outcome);
}

}  // namespace

int run_validate(const ValidateArgs& args, const ConsoleOutput& console) {
    // A package that can't be installed shows in the findings of the load; validation goes on.
    if (!args.project.no_auto_install) {
        ConsoleSessionReport report(console);
        sync_packages(args.project.project_dir, report);
    }
    const std::optional<std::string> selection = selection_text(args.select, args.selector);
    const Validation validation = validate_project(args, selection);
    if (args.json) {
        // A reference, not a copy: the replacement below has to change the console's own sink,
        // because live_check is given the same console afterwards.
        ConsoleSinks& sinks = console.state().sinks;
        sinks.stdout_line(to_masked_json(validate_document(validation), true));
        // The document is all that standard output carries, for the tools that read it; the
        // checking pass reports on standard error instead.
        sinks.stdout_line = [fd = sinks.stderr_fd](std::string_view line) { term::write_line(fd, line); };
    } else {
        print_validation(console, validation, selection);
    }
    if (!validation.project) return 2;
    if (!validation.passed) return 1;
    if (!args.live) return 0;
    return live_check(args, console, *validation.project, selection);
}

void declare_validate(cli::Command& c) {
    c.arg(positional_list(
        "selector", "SELECTOR",
        "Which reports to compile and check (same selectors as `kiv run`; default: all). With a selector, "
        "validate also shows where each selected Binding's output would go. Reports whose templates query "
        "the database (`run_query()`, `columns()`) connect, and may sign in, to compile"));
    c.arg(select_option(select_help));
    add_project_args(c);
    c.arg(cli::flag("json", "json", "Emit machine-readable JSON instead of text"));
    c.arg(cli::flag("live", "live",
                    "After the offline checks, connect to each Binding's source and check every rendered "
                    "statement without executing it (EXPLAIN or the dialect's equivalent)"));
    c.arg(text_option("set", "set", "SET", "Compile (and with --live, check) one Set instead of every Set"));
    c.arg(cli::flag("strict", "strict", "Treat warnings as errors: exit 1 when there are any"));
    c.arg(cli::flag("all_targets", "all-targets",
                    "Check the connection settings of every entry in profiles.yml, not only the entries the "
                    "selected reports would use with these flags"));
}

// Values are looked up by the ids of declare_validate, not by the option names. The initialiser is
// positional and has to follow the field order of ValidateArgs; two of its bools could be swapped
// without a compile error.
std::expected<ValidateArgs, std::string> read_validate_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    return ValidateArgs{m.values("selector"), m.values("select"), std::move(*project), m.flag("json"),
                        m.flag("live"),       m.value("set"),     m.flag("strict"),    m.flag("all_targets")};
}

// Bad time settings return their exit code before packages are synced or the project is loaded,
// while bad arguments return a message instead.
CommandResult validate_command(const CommandCall& call) {
    auto args = read_validate_args(call.args);
    if (!args) return std::unexpected(args.error());
    if (auto code = check_time_settings(call.console, args->project)) return *code;
    return run_validate(*args, call.console);
}

}  // namespace kiv
