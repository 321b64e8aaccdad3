// The arguments of the subcommands other than `run` and `plugin`, in the order of their tables.
#include "kiv-cli/src/main/command_args.h"

#include "kiv-cli/src/main/arg_builders.h"
#include "kiv-cli/src/main/run_args.h"
#include "lib/cli/values.h"

namespace kiv {
namespace {

constexpr const char* project_dir_help = "Project directory (default: the current directory)";
constexpr const char* target_path_help =
    "The target path (default: $KIV_TARGET_PATH, then `target_path` in kiv_project.yml, then target/)";

// Falls back to `.`, so a command run inside the project needs no option. path_option refuses an
// empty value, and the help is a parameter because declare_deps passes a text of its own.
cli::Arg project_dir_option(std::string help) {
    cli::Arg a = path_option("project_dir", "project-dir", "PROJECT_DIR", std::move(help));
    a.default_value = ".";
    return a;
}

// Takes the Arg by value and returns it, so the call can wrap a builder right where the argument
// is declared. The default is text, like anything typed on the command line: 1000 rows are written
// as "1000".
cli::Arg with_default(cli::Arg a, std::string value) {
    a.default_value = std::move(value);
    return a;
}

cli::Arg required(cli::Arg a) {
    a.required = true;
    return a;
}

// Declares the new and the old name of one option for the commands that write a JSON file. The two
// ids are tied in a group, which names them as text, so renaming an id means changing it in both
// places.
void add_output_file(cli::Command& command) {
    command.arg(path_option("output_file", "output-file", "OUTPUT_FILE",
                            "The JSON file to write, relative to the project directory"));
    command.arg(path_option("output_json", "output-json", "OUTPUT_JSON",
                            "Deprecated: the old name of `--output-file` here (elsewhere `--output-json` "
                            "names a folder). Removed in 0.5"));
    command.groups.push_back({{"output_file", "output_json"}, true});
}

// For a command that only holds subcommands and does no work itself: a subcommand has to follow,
// and the bare command shows its help.
void make_group(cli::Command& c) {
    c.subcommand_required = true;
    c.help_when_empty = true;
}

}  // namespace

// The first string of each argument is the id under which read_validate_args looks the value up,
// while the user types the long name: `--all-targets` is read as `all_targets`. A renamed id has
// to change on both sides, because the compiler doesn't compare these strings.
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

void declare_compile(cli::Command& c) {
    c.arg(positional_list("selector", "SELECTOR",
                          "What to compile: report names, `tag:<tag>`, folder names or dotted folder paths. "
                          "Compiles every report when omitted"));
    c.arg(select_option(select_help));
    add_project_args(c);
    c.arg(text_option("set", "set", "SET",
                      "Compile one Set (declared or ad hoc), or `all` of a report's Sets"));
}

// Profile and SQL file are marked required, so the parser refuses the command without them. The
// row limit has a default instead and can be left out.
void declare_query(cli::Command& c) {
    add_project_args(c);
    c.arg(required(text_option("profile", "profile", "PROFILE", "The configured source connection")));
    c.arg(
        required(path_option("sql_file", "sql-file", "SQL_FILE",
                             "File containing one read-only SQL query (relative to the project directory)")));
    add_output_file(c);
    cli::Arg max_rows =
        text_option("max_rows", "max-rows", "MAX_ROWS",
                    "Maximum result rows. The result records whether more rows were available");
    // The check has to be set before the Arg is moved into with_default below. It gets no bounds
    // of its own here, unlike the one for `--limit` in declare_schedule.
    max_rows.check = cli::ranged_number_check({});
    c.arg(with_default(std::move(max_rows), "1000"));
}

// Follows the pattern of declare_query: two required inputs and the shared output options, with a
// file of relation names in place of the SQL.
void declare_catalog(cli::Command& c) {
    add_project_args(c);
    c.arg(required(text_option("profile", "profile", "PROFILE", "The source connection to inspect")));
    c.arg(required(path_option("tables_file", "tables-file", "TABLES_FILE",
                               "JSON object with `tables` and `schemas` arrays of relation names")));
    add_output_file(c);
}

void declare_mcp(cli::Command& c) {
    c.arg(cli::flag("accept_proprietary", "accept-proprietary",
                    "Install the companion without asking, after reviewing the licence the registry names"));
    cli::Arg args = cli::positional("args", "ARGS", "Arguments passed unchanged to the installed companion");
    // Trailing, so the words that follow go to the companion as they are, even where they look
    // like options of kiv.
    args.kind = cli::ArgKind::trailing;
    c.arg(std::move(args));
}

void declare_extension(cli::Command& c) {
    make_group(c);
    cli::Command install{
        .name = "install",
        .about = "Install, or update to the newest version, a separately licensed companion executable"};
    // Makes `extension update NAME` the same command as `extension install NAME`; being visible,
    // the second name can show in the help, unlike the hidden alias in declare_new.
    install.visible_aliases = {"update"};
    install.arg(required_positional("name", "NAME", "Companion package name, optionally with @version"));
    install.arg(cli::flag("accept_proprietary", "accept-proprietary",
                          "Install without asking, after reviewing the licence the registry names"));
    c.subcommand(std::move(install));
}

void declare_clean(cli::Command& c) {
    c.arg(project_dir_option(project_dir_help));
    c.arg(cli::flag("prune", "prune",
                    "Don't delete the folder: only remove the runs beyond `keep_runs` (and unfinished ones) "
                    "from every report and Set, keeping each current run"));
    cli::Arg keep_runs = text_option("keep_runs", "keep-runs", "N",
                                     "With --prune, keep this many runs of each (default: $KIV_KEEP_RUNS, "
                                     "then `flags: keep_runs`, then 1)");
    // Refuses `--keep-runs 3` on its own, since the number has no meaning when the whole folder is
    // deleted. No default is set, because the help names two other sources that come before the
    // final 1.
    keep_runs.requires_ = {"prune"};
    c.arg(std::move(keep_runs));
    c.arg(text_option("target_path", "target-path", "PATH",
                      "The folder to clean (default: $KIV_TARGET_PATH, then `target_path` in "
                      "kiv_project.yml, then target/). Only a folder KIV created is deleted"));
}

void declare_ls(cli::Command& c) {
    c.arg(positional_list("selector", "SELECTOR",
                          "What to list: report names, `tag:<tag>`, folder names or dotted folder paths. "
                          "Lists every report when omitted"));
    c.arg(select_option("What to select (dbt's `--select`), as on `kiv run`"));
    c.arg(
        text_option("set", "set", "SET",
                    "Only this Set's Bindings (`all`: every Set). Without it, every declared Binding of each "
                    "selected report is listed, not only the default Set a plain `kiv run` would pick"));
    cli::Arg schedule =
        text_option("schedule", "schedule", "NAME", "The Bindings a schedules.yml entry runs");
    // A schedule already decides which Bindings are listed, so combining it with another way of
    // choosing is refused: `--schedule nightly --set north` is an error. The entries are ids, not
    // option names.
    schedule.conflicts = {"selector", "select", "set"};
    c.arg(std::move(schedule));
    // The default has to be one of the values from output_format_values, since it stands in for a
    // typed one.
    c.arg(with_default(
        enum_option("output", "output", "OUTPUT",
                    "`text` for people, `json` for tools (the manifest's shape, holding only what matched)",
                    output_format_values()),
        "text"));
    c.arg(with_default(enum_option("resource_type", "resource-type", "RESOURCE_TYPE",
                                   "What to list: reports (default), or the declared sources (each table, "
                                   "its connection, and the reports that read it; unused ones are flagged)",
                                   resource_type_values()),
                       "report"));
    c.arg(text_option("target", "target", "TARGET",
                      "The run's target (environment), which sets every profile's entry (default: "
                      "$KIV_TARGET; without either, each profile uses its own `target:`, else `dev`)"));
    c.arg(var_option("Set a variable for `var()`, as on `kiv run`"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(path_option(
        "profiles_dir", "profiles-dir", "PROFILES_DIR",
        "Directory holding profiles.yml (not needed; accepted as on the other project commands)"));
    c.arg(
        text_option("target_path", "target-path", "PATH",
                    "The target path, accepted as on the other project commands; `ls` writes nothing to it"));
}

// The options belong to `ls`, not to `schedule`, so they are typed after it: `kiv schedule ls
// --split`.
void declare_schedule(cli::Command& c) {
    make_group(c);
    cli::Command ls{
        .name = "ls",
        .about = "List when schedules fire (occurrences) within a window, with the command to run each one"};
    cli::Arg schedule = text_option("schedule", "schedule", "NAME", "Only this schedule (repeatable)");
    // Repeated uses add up: `--schedule a --schedule b` asks for both schedules.
    schedule.repeatable = true;
    ls.arg(std::move(schedule));
    ls.arg(list_option("select", 's', "select", "SELECTOR",
                       "Only schedules that run one of these reports: report names, `tag:<tag>`, folder "
                       "names or dotted folder paths, as on `kiv run`"));
    // Both bounds stay plain text here, with no check and no default, since the end depends on the
    // start: without `--to` the window is 35 days, or 3,024,000 seconds, from its start. The forms
    // and the 366-day limit are left to the functions of schedule_window.h.
    ls.arg(text_option("from", "from", "WHEN",
                       "Start of the window: a date (00:00 UTC) or an RFC 3339 date-time (default: now, to "
                       "the minute). May be in the past"));
    ls.arg(text_option(
        "to", "to", "WHEN",
        "End of the window, exclusive (default: 35 days after --from; at most 366 days after it)"));
    cli::Arg limit = text_option("limit", "limit", "N",
                                 "At most this many firings per schedule (text output defaults to 5)");
    // The bound is included, so 1 is accepted and 0 refused. There is no default value, because
    // the 5 named in the help applies to text output only.
    limit.check = cli::ranged_number_check({.lower = {cli::BoundKind::included, 1}});
    ls.arg(std::move(limit));
    ls.arg(cli::flag("split", "split", "One occurrence per report and Set instead of one per firing"));
    ls.arg(with_default(enum_option("output", "output", "OUTPUT",
                                    "`text` for people, `json` for tools (the versioned schedule document)",
                                    output_format_values()),
                        "text"));
    ls.arg(project_dir_option(project_dir_help));
    ls.arg(path_option(
        "profiles_dir", "profiles-dir", "PROFILES_DIR",
        "Directory holding profiles.yml (not needed; accepted as on the other project commands)"));
    c.subcommand(std::move(ls));
}

void declare_init(cli::Command& c) {
    c.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR",
                      "Directory holding profiles.yml (default: $KIV_PROFILES_DIR, then ~/.kiv)"));
}

void declare_new(cli::Command& c) {
    cli::Arg dir = required_positional("dir", "DIR", "Directory to create (must be missing or empty)");
    // Refuses an empty string at parsing. Whether the directory is missing or empty on disk can't
    // be seen here and is left to the command.
    dir.non_empty = true;
    c.arg(std::move(dir));
    c.arg(with_default(
        text_option("profile", "profile", "PROFILE", "The connection profile the project uses by default"),
        "warehouse"));
    // Three names meet here: the id is `plugin`, the option is `--type`, and the old `--source`
    // still works without showing in the help. Both `--type duckdb` and `--source duckdb` arrive
    // under `plugin`.
    cli::Arg plugin = text_option(
        "plugin", "type", "PLUGIN",
        "The plugin of that connection (its `type`), which the project declares. `--source` is the 0.1 name");
    plugin.hidden_aliases = {"source"};
    c.arg(with_default(std::move(plugin), "duckdb"));
}

void declare_deps(cli::Command& c) {
    c.arg(cli::flag(
        "accept_proprietary", "accept-proprietary",
        "Install the project's declared companions without asking, after reviewing their licences"));
    c.arg(project_dir_option(""));
    c.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR", ""));
}

void declare_system(cli::Command& c) {
    make_group(c);
    cli::Command update{.name = "update",
                        .about = "Update KIV to the newest release (or VERSION), the way it was installed"};
    // Built with cli::positional, not required_positional, so the version may be left out, which
    // asks for the newest release.
    update.arg(cli::positional(
        "version", "VERSION",
        "The release to install, e.g. `0.0.1-alpha-12` or `v0.0.1-alpha-12` (to pin or roll back)"));
    update.arg(cli::flag("check", "check", "Only report whether an update exists; change nothing"));
    c.subcommand(std::move(update));
}

void declare_explain(cli::Command& c) {
    c.arg(required_positional("code", "CODE", "The code, as in `error[unknown-key]`"));
}

void declare_history(cli::Command& c) {
    c.arg(required_positional("report", "REPORT", "The report"));
    // Has no default, unlike the same option in declare_unlock: leaving it out shows the runs of
    // every Binding, while an unlock acts on exactly one.
    c.arg(text_option("binding", "binding", "BINDING",
                      "Only this Binding: a Set's name, or `default` for a report without Sets"));
    c.arg(cli::flag("latest", "latest", "Only the current run (the latest that finished) of each Binding"));
    // Can be combined with `--latest`: together they print the folder of each Binding's current
    // run, which a script can use directly.
    c.arg(
        cli::flag("path", "path",
                  "Print only the runs' folders, one per line (with --latest: where the latest files are)"));
    c.arg(with_default(enum_option("output", "output", "OUTPUT", "`text` for people, `json` for scripts",
                                   output_format_values()),
                       "text"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(text_option("target_path", "target-path", "PATH", target_path_help));
}

void declare_unlock(cli::Command& c) {
    c.arg(required_positional("report", "REPORT", "The report"));
    // Without `--binding` the value is `default`, so a call concerns one lock at most, never all
    // the locks of a report.
    c.arg(with_default(
        text_option("binding", "binding", "BINDING",
                    "The Binding: a Set's name, or `default` (the default) for a report without Sets"),
        "default"));
    // Needed wherever standard input isn't a terminal: run_unlock can't ask there, so it stops at
    // a lock with exit code 2 unless this flag is given.
    c.arg(cli::flag("yes", "yes", "Don't ask for confirmation (for scripts)"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(text_option("target_path", "target-path", "PATH", target_path_help));
}

}  // namespace kiv
