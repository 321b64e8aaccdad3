/*
 * Declares and reads the options of `kiv run`, prepares the project and hands one request to the
 * run engine, turning the outcome into an exit code. Control goes from run_command through
 * read_run_args and the time settings check to run_run, which passes its set-up steps as callbacks
 * to open_command_project. The step after loading fills a local with the settled time-out, run
 * count and threads, which build_request reads later. One stop token and one set of idle plugins,
 * both locals of run_run, serve the preparation and the run alike. Option ids are plain strings
 * shared by add_run_args and read_run_args, so the two must change together.
 */
#include "kiv-cli/src/commands/run_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/commands/time_settings_check.h"
#include "lib/cli/values.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/request_args.h"
#include "kiv-cli/src/args/run_settings.h"
#include "kiv-cli/src/cancel/cancel_handler.h"
#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/dates/utc_time.h"
#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/src/run/exit_code.h"
#include "kiv-core/src/run/params.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/session/run_engine.h"
#include "kiv-core/src/session/run_sources.h"
#include "kiv-core/src/target/target_folder.h"
#include "kiv-protocol/src/host/idle_plugins.h"
#include "lib/os/system.h"

namespace kiv {
namespace {

// What the set-up steps settle besides the project.
struct RunSettings {
    // Used twice: stored as the command's time-out after loading, and quoted in the message when
    // the run timed out.
    std::optional<std::chrono::nanoseconds> timeout;
    std::optional<std::uint64_t> keep_runs;
    std::optional<std::uint64_t> threads;
};

// Settles the values in turn and stops at the first bad one, so the user sees one error at a time.
// An empty result means that error is already printed, and the caller only has to give up. The
// time-out also depends on the project's flags, so this can't run before the project is loaded.
std::optional<RunSettings> read_run_settings(const ConsoleOutput& console, const RunArgs& args,
                                             const Project& project) {
    auto timeout = resolve_run_timeout(args.timeout, project.flags.run_timeout);
    // The comma operator prints first and then yields the return value.
    if (!timeout) return print_error(console, timeout.error()), std::nullopt;
    auto keep_runs = resolve_keep_runs(args.keep_runs);
    if (!keep_runs) return print_error(console, keep_runs.error()), std::nullopt;
    auto threads = resolve_threads(args.threads);
    if (!threads) return print_error(console, threads.error()), std::nullopt;
    return RunSettings{*timeout, *keep_runs, *threads};
}

// Combines the options, the settled values and the loaded project's checksum into what the engine
// takes. It checks nothing: by now the settings are resolved and the project is open.
RunRequest build_request(const RunArgs& args, const OpenedProject& loaded, const RunSettings& settings,
                         const StopToken& stop, IdlePlugins& idle_plugins) {
    RunRequest request = project_request(args.project);
    // The same call feeds start_run_sources in run_run, so the sources started early are chosen by
    // the same text as the run itself.
    request.selector = selection_text(args.select, args.selector);
    request.set = args.set;
    request.schedule = args.schedule;
    request.profile = args.profile;
    request.output_name = args.output_name;
    request.output_path = args.output_path;
    if (args.output_json) request.output_json = args.output_json->string();
    // Empty without `--preview`; a bare `--preview` arrives here as 100.
    request.row_limit = args.preview;
    request.dry_run = args.dry_run;
    request.no_deliver = args.no_deliver;
    request.accept_schema_change = args.accept_schema_change;
    request.keep_runs = settings.keep_runs;
    request.threads = settings.threads;
    // Depends on run_run asking for ManifestChecksum::taken when it opens the project.
    request.manifest_checksum = loaded.manifest_checksum;
    request.stop = stop;
    // Kept as a plain pointer: the caller's object must outlive the request and the run that uses
    // it.
    request.idle_plugins = &idle_plugins;
    // Both ends must be a terminal, one to answer on and one to be asked on. With standard error
    // sent to a file, as in `kiv run 2>log`, the run isn't interactive.
    request.interactive = os::stdin_is_terminal() && os::stderr_is_terminal();
    return request;
}

// The pointer leads into the project's own list, so it holds only while the project lives and its
// settings don't change. With duplicate names the first one wins.
const Setting* find_setting(const Project& project, std::string_view name) {
    for (const Setting& setting : project.settings)
        if (setting.name == name) return &setting;
    return nullptr;
}

// An unknown setting becomes JSON null rather than a missing key, so the printed parameters keep
// the same shape.
nlohmann::ordered_json setting_json(const Project& project, std::string_view name) {
    const Setting* setting = find_setting(project, name);
    return setting ? serialize_setting(*setting) : nlohmann::ordered_json(nullptr);
}

// Shows what the run will use. The date comes from the request's run date first, then from its
// scheduled instant, and from today's UTC date when neither is given.
void print_parameters(const ConsoleOutput& console, const RunRequest& request, const Project& project) {
    dates::Ymd run_date = utc_today();
    if (request.run_date) {
        run_date = *request.run_date;
    } else if (request.scheduled_at) {
        // The date is the UTC one, which can differ from the local day: 23:30 at offset -05:00 on
        // 1 March gives 2 March.
        run_date = dates::utc_date_of(*request.scheduled_at);
    }
    nlohmann::ordered_json parameters = params_json(build_params(request, run_date));
    parameters["target"] = project.target.name;
    parameters["profiles"] = setting_json(project, "profiles_dir");
    parameters["target_path"] = setting_json(project, "target_path");
    print_run_parameters(console, parameters);
    print_debug(console, LineStyle::blue, "Profiles",
                describe_setting_origin(project.profiles.folder, project.profiles.origin,
                                        project.profiles.found.has_value()));
}

// Gives the part that follows "the run " in the error line. The two cancellations return at once;
// a time-out leaves the switch for the longer text, which adds the limit and, if one is found, the
// Binding that was running.
std::string stop_text(StopReason reason, const RunOutcome& outcome,
                      const std::optional<std::chrono::nanoseconds>& timeout) {
    switch (reason) {
        case StopReason::interrupted:
            return "was cancelled by Ctrl-C";
        case StopReason::terminated:
            return "was cancelled by a termination signal";
        case StopReason::timed_out:
            break;
    }
    std::string text = fmt::format("timed out after {}", timeout ? format_timeout(*timeout) : std::string());
    for (const BindingResult& result : outcome.results) {
        // Only the first timed-out result is named, even when several Bindings ran at once.
        if (result.status != RunStatus::timed_out) continue;
        text += while_running_suffix(result.report, result.set);
        break;
    }
    return text;
}

// The exit code of a run stopped while it was being prepared, said so; none while it goes on.
std::optional<int> cancelled_before_start(const ConsoleOutput& console, const StopToken& stop) {
    const std::optional<StopReason> reason = stop.reason();
    if (!reason) return std::nullopt;
    print_error(console, "the run was cancelled before it started");
    return stop_exit_code(*reason);
}

// Starts with its own separator because it is appended to the stop text: 0 adds nothing, 1 uses
// the singular, and 3 gives "; 3 Bindings didn't run".
std::string not_run_text(std::size_t not_run) {
    if (not_run == 0) return "";
    if (not_run == 1) return "; 1 Binding didn't run";
    return fmt::format("; {} Bindings didn't run", not_run);
}

}  // namespace

// Runs the whole command and returns the process's exit code. Failed preparation and an unknown
// schedule give 2, a stop before the start gives the code of its reason, and after that the
// engine's outcome decides.
int run_run(const RunArgs& args, const ConsoleOutput& console) {
    // The handler goes in before any other work, so a cancellation while the project loads or
    // plugins install is noticed too.
    const StopToken stop;
    install_cancel_handler(stop);
    std::optional<RunSettings> settings;
    // The plugins the option check starts serve the outputs after it: a run starts each once.
    IdlePlugins idle_plugins;
    OpenSteps steps;
    steps.manifest_checksum = ManifestChecksum::taken;
    steps.idle_plugins = &idle_plugins;
    // The plugins are synchronised with auto-install off too: a missing one is then reported, not
    // installed.
    steps.plugins = PluginStep::always;
    steps.check_plugin_options = true;
    // Runs once the project is loaded and returns false to give up, having printed why. It must
    // not return true with settings still empty, because build_request is later handed the
    // dereferenced value without a check. The references it captures are to locals of this
    // function, which outlive the opening.
    steps.after_load = [&](const Project& project) {
        if (args.output_json) {
            // Resolved only to find a bad folder early; the result is dropped and the request
            // carries the path as it was given.
            if (auto folder =
                    resolve_target_path(args.project.project_dir, args.output_json->string(), std::nullopt);
                !folder) {
                print_error(console, fmt::format("--output-json: {}", folder.error().message));
                return false;
            }
        }
        // Comes before the setting lines, so they are printed with the capture already on.
        capture_run_log(console);
        for (const std::string& line : setting_lines(project.settings))
            print_debug(console, LineStyle::blue, "Setting", line);
        settings = read_run_settings(console, args, project);
        if (!settings) return false;
        // The time-out counts from the start of the command and spans the plugin installation
        // and checks that come next: a download that holds the run past it is stopped.
        store_run_timeout(settings->timeout);
        return true;
    };
    // A dry run opens no source; with --profile the connections are not those the load decided.
    if (!args.dry_run && !args.profile)
        steps.start_plugins = [&](const Project& project) {
            start_run_sources(project, selection_text(args.select, args.selector), args.schedule,
                              idle_plugins);
        };
    // The steps are moved away here and must not be used afterwards.
    std::optional<OpenedProject> loaded = open_command_project(console, args.project, std::move(steps));
    // Nothing loaded can mean a failed step or a stop. The stop is asked about first, so a
    // cancelled preparation returns its own code and not the general 2.
    if (!loaded) return cancelled_before_start(console, stop).value_or(2);
    // A reference into loaded, which therefore has to stay in place until the run is over.
    const Project& project = loaded->project;
    const RunRequest request = build_request(args, *loaded, *settings, stop, idle_plugins);
    // An unknown schedule name ends the command here, before the parameters are printed or the
    // engine starts. The names are gathered just for this test; find_schedule supplies the
    // message.
    if (args.schedule) {
        const PlanServices services = plan_services(project);
        std::vector<std::string> names;
        for (const ScheduleDecl& schedule : services.schedules) names.push_back(schedule.name);
        if (!has_schedule(names, *args.schedule)) {
            print_error(console, find_schedule(services.schedules, *args.schedule));
            return 2;
        }
    }
    print_parameters(console, request, project);
    // A stop may also arrive after the project opened successfully, so it is looked for once more
    // before the engine starts.
    if (auto code = cancelled_before_start(console, stop)) return *code;

    ConsoleReporter reporter(console);
    const RunOutcome outcome = run_engine(project, request, reporter);
    // An engine error is printed alone: neither a stop reason nor the finishing line follows it.
    if (outcome.error) {
        print_error(console, *outcome.error);
        return run_exit_code(outcome);
    }
    // A stopped run still gets its finishing line and the outcome's exit code. The message reads,
    // for example, "the run was cancelled by Ctrl-C; 2 Bindings didn't run".
    if (outcome.stopped_by)
        print_error(console,
                    fmt::format("the run {}{}", stop_text(*outcome.stopped_by, outcome, settings->timeout),
                                not_run_text(outcome.not_run)));
    print_finished(console, "run");
    return run_exit_code(outcome);
}

// In each option the first string is the id that read_run_args looks up and the second the
// spelling on the command line, such as "dry_run" and "dry-run".
void add_run_args(cli::Command& command) {
    command.arg(positional_list("selector", "SELECTOR",
                                "What to run: report names, `tag:<tag>`, folder names or dotted folder paths "
                                "(`kiv run a b` runs both). Runs every report when omitted"));
    command.arg(select_option(select_help, "SELECT"));
    add_project_args(command);
    command.arg(
        text_option("set", "set", "SET", "Run one Set (declared or ad hoc), or `all` of a report's Sets"));
    command.arg(
        text_option("schedule", "schedule", "NAME",
                    "Run the Bindings a schedules.yml entry targets, with its vars. Pass the scheduled "
                    "instant through KIV_RUN_AT (or the date through KIV_RUN_DATE) so reruns render the "
                    "same. With a selector and/or --set, run just those of its Bindings"));
    command.arg(text_option(
        "profile", "profile", "PROFILE",
        "Use this connection instead of the inherited one (report, Set, folder `+profile`, "
        "`default_profile`), e.g. for an ad hoc Set. A query's own `profile:` or a source's wins"));
    command.arg(text_option("output_name", "output-name", "OUTPUT_NAME",
                            "Override the output file name for this run (the first output, with several)"));
    command.arg(text_option(
        "output_path", "output-path", "OUTPUT_PATH",
        "Override the full output (delivery) path for this run (the first output, with several)"));
    command.arg(cli::flag("dry_run", "dry-run",
                          "Render SQL into target/compiled/ and stop; no report query is executed"));
    command.arg(cli::flag("no_deliver", "no-deliver",
                          "Keep normal outputs locally without delivering them to any destination"));
    cli::Arg output_json =
        path_option("output_json", "output-json", "DIR",
                    "Write typed JSON rows per query and isolate this run's outputs/history in DIR");
    // Conflicts are given by id, not by spelling. A dry run executes no report query, so it would
    // have no rows to write.
    output_json.conflicts = {"dry_run"};
    command.arg(std::move(output_json));
    cli::Arg preview =
        text_option("preview", "preview", "ROWS",
                    "Execute with a row limit (default 100); output stays in target/ and is never delivered");
    // The value may be left out: `--preview` means 100 rows, `--preview 20` means 20, and without
    // the option there is no limit from here.
    preview.kind = cli::ArgKind::optional_option;
    preview.missing_value = "100";
    preview.check = cli::ranged_number_check({});
    command.arg(std::move(preview));
    command.arg(
        cli::flag("accept_schema_change", "accept-schema-change",
                  "Deliver even if the output schema changed since the last successful run, and accept the "
                  "new schema. Snapshots live in the target path, so a fresh CI runner has no history unless "
                  "`--target-path` (or KIV_TARGET_PATH) points at a folder that persists"));
    command.arg(
        text_option("timeout", "timeout", "DURATION",
                    "Stop the run if it takes longer than this: a duration such as `2h` or `90m`, or seconds "
                    "(default: $KIV_RUN_TIMEOUT, then `flags: run_timeout` in kiv_project.yml; off without "
                    "any). Its Bindings are then recorded as `timed_out`, and `kiv` exits 124"));
    command.arg(text_option(
        "keep_runs", "keep-runs", "N",
        "How many runs of each report and Set to keep in the target path, the current one included (default: "
        "$KIV_KEEP_RUNS, then `flags: keep_runs` in kiv_project.yml, then 1)"));
    command.arg(
        text_option("threads", "threads", "N",
                    "How many Bindings may run at once in this run (default: $KIV_THREADS; without it, each "
                    "connection entry's `threads:`, default 1). `--threads 1` runs them one at a time"));
}

// Turns the matches into typed arguments. The time-out, run count and threads stay text, because
// they are resolved only after the project is loaded, where read_run_settings reports a bad value.
std::expected<RunArgs, std::string> read_run_args(const cli::Matches& matches) {
    RunArgs args;
    args.selector = matches.values("selector");
    args.select = matches.values("select");
    auto project = read_project_args(matches);
    if (!project) return std::unexpected(project.error());
    args.project = std::move(*project);
    args.set = matches.value("set");
    args.schedule = matches.value("schedule");
    args.profile = matches.value("profile");
    args.output_name = matches.value("output_name");
    args.output_path = matches.value("output_path");
    args.dry_run = matches.flag("dry_run");
    args.no_deliver = matches.flag("no_deliver");
    if (auto v = matches.value("output_json")) args.output_json = *v;
    if (auto v = matches.value("preview")) {
        // The declared check only accepts or refuses the text, so the number is read here with the
        // same empty range. A limit added in one place belongs in the other too.
        auto rows = cli::parse_ranged_number({}, *v);
        if (!rows) return std::unexpected(rows.error());
        args.preview = *rows;
    }
    args.accept_schema_change = matches.flag("accept_schema_change");
    args.timeout = matches.value("timeout");
    args.keep_runs = matches.value("keep_runs");
    args.threads = matches.value("threads");
    return args;
}

// Wrong arguments are returned as an error for the caller to handle, while later failures are
// printed on the spot and returned as exit codes. The time settings are checked before the project
// is loaded.
CommandResult run_command(const CommandCall& call) {
    auto args = read_run_args(call.args);
    if (!args) return std::unexpected(args.error());
    if (auto code = check_time_settings(call.console, args->project)) return *code;
    return run_run(*args, call.console);
}

}  // namespace kiv
