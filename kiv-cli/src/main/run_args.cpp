/*
 * Declares the options of the run command and copies the parsed matches into a RunArgs.
 * add_run_args must have set up the command before it is parsed, because read_run_args looks
 * values up by the same ids; an id changed on one side only would break the link between them.
 * Apart from the project arguments, only the preview row count is converted to a number here.
 * Time-out, runs to keep and threads stay text.
 */
#include "kiv-cli/src/main/run_args.h"

#include "kiv-cli/src/main/arg_builders.h"
#include "lib/cli/values.h"

namespace kiv {

void add_run_args(cli::Command& command) {
    command.arg(positional_list("selector", "SELECTOR",
                                "What to run: report names, `tag:<tag>`, folder names or dotted folder paths "
                                "(`kiv run a b` runs both). Runs every report when omitted"));
    command.arg(select_option(select_help, "SELECT"));
    // The project options are declared by a shared helper and read back by read_project_args, so
    // their ids do not appear in this function.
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
    // A dry run executes no report query, so there would be no rows to write as JSON; the parser
    // is told to refuse the pair.
    output_json.conflicts = {"dry_run"};
    command.arg(std::move(output_json));
    cli::Arg preview =
        text_option("preview", "preview", "ROWS",
                    "Execute with a row limit (default 100); output stays in target/ and is never delivered");
    // The value may be left out, which gives three cases: no `--preview` leaves args.preview
    // empty, a bare `--preview` counts as 100, and `--preview` with 20 gives 20.
    preview.kind = cli::ArgKind::optional_option;
    preview.missing_value = "100";
    // The same unrestricted range `{}` is used again in read_run_args. Keep the two alike, or a
    // number accepted at parsing could be refused when it is read.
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

std::expected<RunArgs, std::string> read_run_args(const cli::Matches& matches) {
    RunArgs args;
    args.selector = matches.values("selector");
    args.select = matches.values("select");
    // The project arguments are the first step that can fail; their error ends the read and the
    // partly filled record is discarded.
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
    // Assigned only when present, so that an empty optional keeps meaning that no JSON output was
    // asked for.
    if (auto v = matches.value("output_json")) args.output_json = *v;
    // An empty preview means a normal run without a row limit, so a parse failure has to be
    // returned as an error and must not leave the field empty.
    if (auto v = matches.value("preview")) {
        auto rows = cli::parse_ranged_number({}, *v);
        if (!rows) return std::unexpected(rows.error());
        args.preview = *rows;
    }
    args.accept_schema_change = matches.flag("accept_schema_change");
    // These three are optional text so that absence stays visible: the environment and project
    // settings named in the help can apply only when the user gave nothing.
    args.timeout = matches.value("timeout");
    args.keep_runs = matches.value("keep_runs");
    args.threads = matches.value("threads");
    return args;
}

}  // namespace kiv
