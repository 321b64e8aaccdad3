/*
 * Turns diagnostic codes and error kinds into names, help texts and exit numbers, and turns names
 * back into codes and kinds. Two constant arrays hold the data, and an enumerator's numeric value
 * is the index into its array, so rows and enumerators must stand in the same order. An ErrorCode
 * holds either a built-in code, whose name and kind come from the table, or a plugin's own code,
 * which carries both itself. Either way it leads to an ErrorKind, which exit_code_of maps to an
 * exit number. The functions share no changing state and need no order of calls.
 */
#include "kiv-core/src/config/codes.h"

#include <array>

namespace kiv {
namespace {

// One row of code_table. A row doesn't store the code it belongs to: its position alone ties it to
// a DiagnosticCode, so a new code needs its enumerator and its row at the same position. The
// array's length is diagnostic_code_count: a row too many doesn't compile, but a row too few does,
// and leaves a last entry with empty texts. Two rows swapped by mistake compile as well, and give
// each of the two codes the other's name, kind and help.
struct CodeEntry {
    // The text form that code_name gives out and code_by_name looks up, in lower-case words joined
    // by hyphens. It has to be unique in the table, since a lookup stops at the first row that has
    // it and could never return the second. After a rename, text that still holds the old name is
    // no longer found.
    std::string_view name;
    // Decides the exit number through exit_code_of, and is the same wherever the code is raised.
    // Changing a row from K::config to K::internal changes the number from 2 to 1, while a change
    // from K::config to K::usage leaves the number alone and alters only the kind's name.
    ErrorKind kind;
    // A single sentence that has to hold for each occurrence of the code. Nothing is filled in, so
    // file names, keys and other particulars can't stand here; many explanations point to the
    // message for them.
    std::string_view summary;
    // Longer help, built from adjacent string literals that the compiler joins without adding
    // anything, so each piece but the last ends with its own space. None of the rows holds a line
    // break, so the text comes out as one long line unless a caller wraps it. Some rows quote
    // facts that are set in code: run-timed-out says that `kiv` exits 124 and run-cancelled names
    // 130, so a change to those results in exit_code_of needs the same change here.
    std::string_view explanation;
};

using K = ErrorKind;

// One row per code, in index order. The order is part of the program's interface: codes are
// stored and compared by index.
constexpr std::array<CodeEntry, diagnostic_code_count> code_table{{
    {"yaml-syntax", K::config, "A YAML file doesn't parse.",
     "The file isn't valid YAML: an unclosed bracket or quote, a tab used for indentation, a key written "
     "twice. The message names the line. Fix the file; `kiv validate` reports every file's problems in one "
     "pass."},
    {"io-error", K::internal, "A file couldn't be read.",
     "KIV couldn't read a file it found (permissions, a broken link, a file that vanished). The message has "
     "the operating system's reason."},
    {"project-file-missing", K::usage, "There's no kiv_project.yml.",
     "KIV looks for `kiv_project.yml` in `--project-dir` (default: the current folder). Run the command from "
     "the project root, pass `--project-dir`, or create a project with `kiv new`."},
    {"invalid-project", K::config, "kiv_project.yml has the wrong shape.",
     "kiv_project.yml is a map of project settings with at least `name:`. A value of the wrong kind at its "
     "root (a list, a plain text) can't be read. Fix the file; `kiv new` shows a starter project."},
    {"invalid-report", K::config, "A report file has the wrong shape.",
     "A report YAML under `reports/` is a map of report keys (`queries:`, `output:`, `sets:`, ...). A file "
     "whose root is a list or a plain value isn't a report. Fix the file, or move it out of `reports/`."},
    {"unknown-key", K::config, "A key KIV doesn't know.",
     "The file has a key that isn't part of its format, usually a typo or a key in the wrong place (a report "
     "key in kiv_project.yml). The message lists the keys that are allowed there; the YAML references list "
     "them all."},
    {"removed-key", K::config, "A key that was removed.",
     "The key belonged to an older KIV. The message says what replaces it."},
    {"invalid-field", K::config, "A key has a value of the wrong type or shape.",
     "The value doesn't fit the key: a string where a list is expected, a number out of range, an unknown "
     "choice. The message says what the key takes."},
    {"missing-field", K::config, "A required key is missing.",
     "The file leaves out a key it needs, e.g. `name:` in kiv_project.yml, or the name of a report outside a "
     "report folder."},
    {"invalid-folder-config", K::config, "Folder config under `reports:` has the wrong shape.",
     "Each folder under `reports:` in kiv_project.yml is a map: `+` keys are settings, other keys are "
     "subfolders."},
    {"unknown-folder", K::config, "Folder config names a folder that doesn't exist.",
     "Folder config in kiv_project.yml (`reports:`) sets something for a folder that isn't under `reports/`. "
     "Check the spelling and nesting, or remove it."},
    {"invalid-timezone", K::config, "A time zone isn't a known IANA name.",
     "A `timezone:` setting, `--timezone` or `KIV_TIMEZONE` must name an IANA time zone such as "
     "`Europe/Berlin` or `UTC`, spelt exactly. Check the spelling; the message names where the value came "
     "from."},
    {"invalid-locale", K::config, "A locale isn't one KIV knows.",
     "The `locale:` setting chooses how numbers, currencies and dates are written. The message lists the "
     "locales KIV supports; pick one of them or remove the key to use the default."},
    {"invalid-target-path", K::config, "The target path can't be used.",
     "The target folder (`--target-path`, `KIV_TARGET_PATH` or `target_path:` in kiv_project.yml) must be a "
     "path KIV can create and write, and not the project folder itself. Point it at a folder of its own."},
    {"target-path-on-workspace", K::config, "The target path is in Databricks Workspace files.",
     "Workspace files don't reliably keep KIV's atomic writes and its `current` run pointer, so runs can "
     "leave partial files. Set `target_path:` (or `--target-path`) to a Volume "
     "(`/Volumes/<catalog>/<schema>/<volume>/...`) or to local disk."},
    {"target-path-unwritable", K::config, "KIV can't write to the target path.",
     "KIV writes compiled SQL, outputs and run records under the target folder, and couldn't create or write "
     "it. The message has the operating system's reason. Fix the folder's permissions or choose another with "
     "`--target-path`."},
    {"unrecognized-yaml", K::config, "A YAML file isn't a report, Set, plugin or schedule file.",
     "KIV recognises project YAML files by their keys. A file outside `reports/` that's none of a report "
     "(`queries:`), Sets, timings, schedules, `plugins:` or `sources:` is ignored. Move it, or fix its "
     "keys."},
    {"duplicate-report-name", K::config, "Two reports have the same name.",
     "Report names are unique across the project, whether they come from a report's `name:`, its file name "
     "or its folder. Rename one of them; the message names both files."},
    {"conflicting-declaration", K::config, "Two files declare the same thing differently.",
     "The same report, Set or setting is declared in two places that disagree, so KIV can't tell which one "
     "holds. Keep one declaration; the message names both files."},
    {"missing-queries", K::config, "A report has no queries.",
     "A report needs at least one query: list them under `queries:` or put `.sql` files beside the report's "
     "YAML. Add a query, or remove the report."},
    {"invalid-query-name", K::config, "A query name can't be used.",
     "Query names become file and sheet names, so they must be plain names: not empty, without `/`, `\\` or "
     "`..`. Rename the query in `queries:` or rename its `.sql` file."},
    {"unknown-query", K::config, "A query name doesn't match a .sql file or one of the report's queries.",
     "The name in `queries:` (or a Set's `exclude:`/`queries:`, an output's `queries:`, `tab_names:`) "
     "doesn't match a `.sql` file under `reports/`, or isn't one of the report's queries. Check the "
     "spelling."},
    {"duplicate-sql-name", K::config, "Two .sql files have the same name.",
     "`ref()` and `queries:` find SQL files by their base name, so every `.sql` base name is unique across "
     "the project. Rename one of the files the message lists."},
    {"unused-query", K::config, "A query feeds no output.",
     "Every output lists its queries, and none lists this one, so its result is computed and thrown away. "
     "Add it to an output's `queries:`, or give it `tab: false` if it only prepares later queries."},
    {"duplicate-output", K::config, "Two outputs write the same file.",
     "Each output of a report writes its own file; two outputs with the same name or path would overwrite "
     "each other. Give one of them another `name:` or `path:`."},
    {"invalid-output-option", K::config, "An output option is wrong.",
     "A shared output key (`template`, `extension`, ...) or a format's option has a bad value, or applies to "
     "another format. The message names the option."},
    {"invalid-destination-option", K::config, "A destination option is wrong.",
     "A destination entry of an output (`profile`, `path`, `attach`) or an option that the destination "
     "plugin declares has a bad value. The message names the option and what it takes; `kiv validate` checks "
     "every destination."},
    {"invalid-connection-setting", K::config, "A connection setting is wrong.",
     "A setting of a connection profile in profiles.yml has a value its source plugin doesn't accept (a "
     "wrong type, a missing required setting). The message names the setting and what the plugin expects."},
    {"unknown-connection-key", K::config, "A connection profile has a key its plugin doesn't know.",
     "The source plugin of the connection declares the settings it takes, and this key isn't one of them, "
     "usually a typo. The message lists the settings the plugin accepts."},
    {"invalid-template", K::config, "An xlsx template binding is wrong.",
     "`output.template` needs a `file:`, and each binding a `sheet:` with either a table block (`query`, "
     "optional `anchor`, `columns`) or a single cell (`cell` with `value`, or `query` + `column`)."},
    {"missing-template", K::config, "A template file doesn't exist.",
     "An output's `template:` (a workbook or message template) names a file that isn't under `templates/` or "
     "at the path given. Check the name, or add the file."},
    {"invalid-cell", K::config, "A cell reference is wrong.",
     "A workbook template binding names a cell or anchor (`cell:`, `anchor:`) that isn't a valid reference "
     "such as `B3`. Write the column letters followed by the row number."},
    {"jinja-syntax", K::config, "A template doesn't parse.",
     "The SQL or template text isn't valid Jinja: an unclosed `{{`, `{%` or block, an unknown tag, a "
     "misspelt `endif`. The message names the file and line. Fix the template; `kiv compile` shows the "
     "rendered result."},
    {"parse-failed", K::config, "A value couldn't be read.",
     "A value that KIV reads while planning or rendering (a date, a number, a connection choice) doesn't "
     "have the form it needs. The message names the value and the form it takes."},
    {"compile-failed", K::config, "A report's SQL couldn't be rendered.",
     "Rendering the report's templates failed: an undefined name, a macro that raised an error, a filter "
     "given the wrong value. The message has the template error with its file and line. Fix the template and "
     "run `kiv compile` to check it."},
    {"compile-needs-run", K::config, "A template needs a live connection to render.",
     "The template calls `run_query`, `columns` or `lookup` on a connection, which `kiv compile` doesn't "
     "open. Render it with `kiv run`, or `kiv validate --live`, which connect to the source."},
    {"unknown-ref", K::config, "`ref()` names something that doesn't exist.",
     "`ref('name')` points at a `.sql` file, a query of another report or a lookup by name, and none has "
     "this name. Check the spelling; names are case-sensitive."},
    {"ref-cycle", K::config, "`ref()` calls go round in a circle.",
     "A query refers, directly or through others, back to itself, so it can never be rendered. The message "
     "lists the chain; break it by removing one of the `ref()` calls."},
    {"duplicate-ref-name", K::config, "Two things answer to the same `ref()` name.",
     "A lookup and a `.sql` file (or two lookups) share a name, so `ref()` can't tell them apart. `ref()` "
     "names must be unique: rename the lookup file or the `.sql` file."},
    {"unresolved-var", K::config, "A template uses a variable that has no value.",
     "`var('name')` has no value from `--var`, a Set, a schedule's `vars:`, the report or the project, and "
     "no default. Give it a value in one of those places or a default in `var_schema:`."},
    {"unset-env-var", K::config, "An environment variable that a template reads isn't set.",
     "`env_var('NAME')` was called without a default and the variable isn't set in KIV's environment. Set "
     "the variable before running KIV, or give `env_var` a default."},
    {"unknown-run-attribute", K::config, "A template uses a `run.` attribute that doesn't exist.",
     "The run context offers a fixed set of attributes (`run.report`, `run.set`, `run.target`, `run.date`, "
     "`run.now`, ...). The message lists them; check the spelling."},
    {"removed-template-name", K::config, "A template uses a name that was removed.",
     "The name belonged to the templates of an older KIV. The message says what replaces it; change the "
     "template to use the new name."},
    {"unmanaged-report", K::config, "A folder of .sql files is run as a report without a YAML.",
     "A folder under `reports/` with `.sql` files and no report YAML is an unmanaged report: it runs with "
     "the project's defaults and may only read data. Give it a report YAML to choose its outputs and allow "
     "other statements."},
    {"unmanaged-side-effect", K::refused, "An unmanaged report runs a statement it may not.",
     "Unmanaged reports may only run `SELECT`/`WITH` and create temp tables or views, so a stray `.sql` file "
     "can't change data. Rewrite the statement, or give the report a YAML."},
    {"duplicate-set", K::config, "A Set is declared or listed twice.",
     "Set names are unique in `sets.yml` files, and a report lists each Set once."},
    {"unknown-set", K::config, "A report names a Set that doesn't exist.",
     "A name in a report's `sets:` must be declared in `sets.yml` (or be a map that declares it inline)."},
    {"unknown-default-set", K::config, "The default Set isn't one of the report's Sets.",
     "A report's `default_set:` (or `--binding`) must name one of the Sets the report lists under `sets:`. "
     "Check the spelling, or add the Set to `sets:`."},
    {"exclude-and-queries", K::config, "A Set uses both `exclude:` and `queries:`.",
     "A Set either leaves queries out (`exclude:`) or replaces them (`queries:`), not both."},
    {"profile-and-sets", K::config, "A report sets a profile and also has Sets that choose one.",
     "When a report's Sets choose their connection profiles, a `profile:` on the report itself would be "
     "silently overridden. Keep the profile in one place: on the report, or in each Set."},
    {"invalid-profiles", K::config, "profiles.yml has the wrong shape.",
     "profiles.yml is a map with `connections:` and/or `destinations:`, each a map of profiles. See the "
     "profiles.yml reference."},
    {"invalid-profile", K::config, "A profile in profiles.yml has the wrong shape.",
     "Each profile is a map with a plugin `type:` and its settings, optionally per-target entries under "
     "`targets:` with a `default_target:`. The message names the profile and what is wrong."},
    {"invalid-profile-value", K::config, "A profile setting has a value KIV can't use.",
     "A setting of a profile (or of one of its targets) has a value of the wrong kind, or an `env_var` call "
     "that can't be read. The message names the profile, the setting and what it takes."},
    {"profiles-sources-renamed", K::config, "profiles.yml uses the old `sources:` section.",
     "KIV 0.2 renamed profiles.yml's `sources:` to `connections:`. Rename it."},
    {"profiles-missing", K::config, "There's no profiles.yml.",
     "KIV looks for profiles.yml in `--profiles-dir`, `KIV_PROFILES_DIR`, the project folder and the user's "
     "`.kiv` folder, and found none. Create one with `kiv init`, or pass `--profiles-dir`."},
    {"unknown-profile", K::config, "A profile name isn't in profiles.yml.",
     "A report, Set, output or `profile:` setting names a connection or destination profile that "
     "profiles.yml doesn't declare. Check the spelling, or add the profile with `kiv init`."},
    {"target-mismatch", K::config, "A profile has no entry for the chosen target.",
     "The target (`--target`, `KIV_TARGET` or the profile's `default_target:`) isn't one of the profile's "
     "`targets:`. Add an entry for that target, or choose one the profile has."},
    {"no-connection", K::config, "A report has no connection to run on.",
     "No connection profile was chosen for the report: none on the report, its Set, its folder or the "
     "project (`profile:`), and profiles.yml has more than one connection. Set `profile:` on the report or "
     "in kiv_project.yml."},
    {"connection-conflict", K::config, "A report's queries need different connections.",
     "The queries of one Binding run in one session, but the sources or profiles they name belong to "
     "different connections. Split the report, or point the sources at the report's connection."},
    {"missing-target-entry", K::config, "A profile lacks a setting for the chosen target.",
     "The profile's entry for the target leaves out a setting that the connection needs. Add it under the "
     "profile's `targets:` entry for that target, or choose another target with `--target`."},
    {"setup-on-other-connection", K::config, "A setup statement runs on another connection than its report.",
     "A report's setup SQL creates temporary tables or views on one connection while its queries run on "
     "another, where those objects don't exist. Run the setup on the report's own connection."},
    {"invalid-source", K::config, "A source declaration is wrong.",
     "`sources:` is dbt's format: a list of sources, each with a `name:` and `tables:`, optionally "
     "`database`, `schema`, `profile`, `quoting`, `tags`, `meta`. See the sources reference."},
    {"duplicate-source", K::config, "Two sources have the same name.",
     "Source names are unique across the project's YAML files."},
    {"duplicate-source-table", K::config, "A source declares a table twice.",
     "Table names are unique within a source."},
    {"duplicate-source-column", K::config, "A table declares a column twice.",
     "Column names are unique within a table, compared case-insensitively."},
    {"source-key-not-supported", K::config, "A dbt source key KIV doesn't use yet.",
     "The key is valid dbt but KIV ignores it for now (freshness, loader, tests, ...). The declaration still "
     "works."},
    {"unknown-source", K::usage, "A source name isn't declared.",
     "`source('name', 'table')` or a command's source argument names a source or table that no `sources:` "
     "declaration has. Check the spelling, or declare it in a project YAML file."},
    {"ambiguous-selector", K::usage, "A selector matches more than one kind of thing.",
     "A name given to `--select` is both a report and a folder or tag, so KIV can't tell which one you mean. "
     "Write it with its prefix (`tag:`, `path:`) to choose."},
    {"invalid-selector", K::usage, "A selector can't be read.",
     "A `--select` or `--exclude` value (or a schedule's `select:`) isn't a report name, `tag:<name>`, "
     "`path:<folder>` or one of the other selector forms. The message says what is wrong; `kiv ls --help` "
     "lists the forms."},
    {"selector-matches-nothing", K::usage, "A selector matches no report.",
     "Nothing in the project has the name, tag or folder the selector names, so there's nothing to run. "
     "Check the spelling; `kiv ls` lists what the project has."},
    {"invalid-schedule", K::config, "A schedule is wrong.",
     "An entry of schedules.yml needs a `name:`, the `report:` or `select:` it runs and a `timing:` (a "
     "timing's name or an inline cron, `every` or `rrule`). The message names the problem; `kiv schedule ls` "
     "shows what a schedule fires."},
    {"duplicate-schedule-name", K::config, "Two schedules have the same name.",
     "Schedule names are unique across the project's schedules.yml files, because orchestrators call them by "
     "name. Rename one of them."},
    {"schedule-moved", K::config, "A schedule is set where schedules are no longer written.",
     "Schedules moved from report and folder YAML (`schedule:`, `+schedule`) to schedules.yml, as named "
     "entries."},
    {"schedule-no-time", K::config, "A schedule never says when it fires.",
     "The timing gives a rule that needs a time of day (`at:`) or a start (`starting:`) to fire at a "
     "definite moment. Add `at:` or `starting:` to the timing."},
    {"schedule-needs-anchor", K::config, "A repeating timing needs a start to count from.",
     "An `every:` interval or a recurrence rule that isn't aligned to the calendar counts from a fixed "
     "instant, so its firings would move with each run. Give the timing `starting:`."},
    {"schedule-seconds", K::config, "A timing fires at a second other than zero.",
     "Schedules fire on whole minutes; a cron field or `at:` time with seconds can't be kept. Write the time "
     "in hours and minutes."},
    {"schedule-too-frequent", K::config, "A timing fires more often than KIV allows.",
     "A report run takes a lock, renders and delivers files, so schedules may fire at most once a minute. "
     "Choose a longer interval in `every:`, the cron expression or the rule."},
    {"schedule-path-clash", K::config, "Two schedules deliver a report to the same path.",
     "Two schedules run the same report and Set and render the same output path, so the second overwrites "
     "the first. Put a schedule variable or `run.schedule` in the path."},
    {"schedule-timezone-mismatch", K::config,
     "A schedule fires in another time zone than its report renders in.",
     "The run date is taken in the report's time zone at the firing time, which can be another day than the "
     "schedule's. Set `timezone:` on the schedule to fire and render in one time zone."},
    {"invalid-timing", K::config, "A timing is wrong.",
     "An entry of timings.yml (or an inline timing) needs exactly one of `cron:`, `every:` or `rrule:`, with "
     "optional `at:`, `starting:`, `except:`, `also:` and `timezone:`. The message names the key and what it "
     "takes."},
    {"duplicate-timing-name", K::config, "Two timings have the same name.",
     "Timing names are unique across the project's timings.yml files, because schedules refer to them by "
     "name. Rename one of them."},
    {"unknown-timing", K::config, "A schedule names a timing that doesn't exist.",
     "A schedule's `timing:` must name an entry of timings.yml, or be an inline map with `cron:`, `every:` "
     "or `rrule:`. Check the spelling."},
    {"unused-timing", K::config, "A timing isn't used by any schedule.",
     "The timing is declared in timings.yml but no schedule names it, so it never fires. Use it in a "
     "schedule's `timing:`, or remove it."},
    {"invalid-lookup", K::config, "A lookup or its config is wrong.",
     "A lookup is a csv, xlsx, xls, json or jsonl file under `lookups/` (or a `.yml` of rows), with an "
     "optional `<name>.yml` config of `columns`, `sheet` and `load`. The message names the problem."},
    {"duplicate-lookup", K::config, "Two lookup files have the same name.",
     "Lookups are called by their base name (`lookup('regions')`), so two files under `lookups/` with the "
     "same name but another extension or folder can't both be used. Rename or remove one."},
    {"run-failed", K::internal, "A Binding failed for a reason without its own code.",
     "Something went wrong while running the Binding that isn't one of the other run errors. The message has "
     "the cause; please report it if it looks like a bug."},
    {"run-cancelled", K::cancelled, "The run was stopped by Ctrl-C or a termination signal.",
     "KIV received Ctrl-C (SIGINT) or a termination signal (SIGTERM; on Windows Ctrl-Break, closing the "
     "console, logging off or shutting down), from you or from the orchestrator cancelling the job. It asked "
     "every running plugin to stop, waited up to 8 seconds, then stopped them; a source that can cancel its "
     "query on the server (Postgres, Databricks, DuckDB) did. The Binding that was running is recorded as "
     "`cancelled` in its `run_results.json`, Bindings that hadn't started don't run, and nothing is "
     "delivered after the cancel. `kiv` exits 130 after Ctrl-C and 143 after a termination. A second Ctrl-C "
     "stops at once."},
    {"run-in-progress", K::refused, "The same Binding is already running.",
     "Another `kiv run` of this report and Set holds its lock (the `lock` file in `target/run/<report>/<set "
     "or default>/`), on this machine or, with a shared target path, on another. A Binding never runs twice "
     "at once, so the second run stops at once and changes nothing: it deletes no files, delivers nothing "
     "and leaves the drift snapshot alone. The message names the run in progress (its id, start time, host "
     "and process). Wait for it to finish. If that run is gone (a crashed machine, a killed container on "
     "another host), `kiv unlock <report> [--binding <set>]` shows the lock and removes it. A lock left by a "
     "process on this machine that has gone is taken over automatically, with a warning."},
    {"run-timed-out", K::timed_out, "The run took longer than its timeout.",
     "The run's timeout (`kiv run --timeout`, `KIV_RUN_TIMEOUT` or `flags: run_timeout` in kiv_project.yml; "
     "off unless set) ran out. KIV stopped the run as it does for a termination signal: it asked every "
     "running plugin to stop, waited up to 8 seconds, then stopped them. The Binding that was running is "
     "recorded as `timed_out` in its `run_results.json`, the ones that hadn't started don't run, nothing is "
     "delivered after, and `kiv` exits 124. Raise the timeout if the run is just slow, or look at which "
     "statement was running (the log names it)."},
    {"connection-failed", K::connection, "KIV couldn't connect to the database.",
     "The source plugin couldn't open a session with the connection's settings: the host is unreachable, the "
     "database doesn't exist or the login was refused. The message has the plugin's reason. Check the "
     "profile in profiles.yml; `kiv validate --live` tries every connection."},
    {"query-failed", K::query, "The database rejected a statement.",
     "A statement of the report failed on the database (a syntax error, a missing table or column, a "
     "permission). The message has the database's error and names the query. Fix the SQL; `kiv compile` "
     "writes the rendered statements to the target folder."},
    {"no-result-set", K::config, "A query returned no result set.",
     "An output needs the query's rows, but its last statement returned none (an `INSERT`, a `CREATE`). End "
     "the query with a `SELECT`, or give it `tab: false` if it only prepares later queries."},
    {"render-failed", K::config, "A template failed while rendering.",
     "A template raised an error while KIV rendered it for this Binding: `raise_error` was called, a value "
     "was missing or had the wrong type. The message has the template error with its file and line."},
    {"format-failed", K::plugin, "A format plugin couldn't write an output file.",
     "The format plugin reported an error, or ended without writing the output. The message has the plugin's "
     "reason and names the output. Check the output's options; `kiv plugin list` shows the installed plugin "
     "versions."},
    {"delivery-failed", K::delivery, "An output couldn't be delivered.",
     "The destination (a folder, a plugin) didn't take the output files after its retries. The message has "
     "the reason; the output is still in the target folder, so nothing is lost. Fix the destination and run "
     "the report again."},
    {"invalid-plugin-declaration", K::config, "A `plugins:` entry is wrong.",
     "Each entry is a package name, `name: \"<version>\"`, or a map with `name:` and one of `github:`, "
     "`local:`, `registry:`."},
    {"invalid-version-constraint", K::config, "A plugin's version requirement can't be read.",
     "A version requirement in `plugins:` must be a semantic version or a range such as `>=1.2, <2`. The "
     "message names the plugin and the text that couldn't be read."},
    {"conflicting-plugin-constraints", K::config, "A plugin is required at versions that can't all hold.",
     "The project and its packages ask for the same plugin with version requirements no release meets at "
     "once. Loosen one of the requirements the message lists."},
    {"conflicting-plugin-sources", K::config, "A plugin is declared from two different places.",
     "The same plugin package is declared with different origins (`registry:`, `github:`, `local:`), so KIV "
     "can't tell which to install. Keep one declaration in `plugins:`."},
    {"moved-plugin-declaration", K::config, "Plugins are declared under an old key.",
     "Plugin packages are declared under `plugins:` (usually in dependencies.yml), not `destinations:`, "
     "`formats:` or a list of names under `sources:`."},
    {"undeclared-plugin", K::plugin, "The project uses a plugin no declared package provides.",
     "A connection type, format or destination type needs a plugin package listed under `plugins:`. Add the "
     "package the message names, then run `kiv deps`."},
    {"plugin-not-installed", K::plugin, "A declared plugin isn't installed.",
     "The project declares the plugin package but it isn't in the plugins folder (`KIV_PLUGINS_DIR` or the "
     "default). Run `kiv deps` to install the declared plugins, or `kiv plugin install <name>`."},
    {"plugin-not-found", K::plugin, "A plugin couldn't be found.",
     "No installed package provides the plugin, and the registry has no package of that name for this "
     "platform. Check the name in `plugins:` or the profile's `type:`; `kiv plugin list` shows what is "
     "installed."},
    {"plugin-install-failed", K::plugin, "A plugin couldn't be installed.",
     "Downloading, checking or unpacking the plugin package failed (the network, a checksum that didn't "
     "match, a broken archive). The message has the reason. Try `kiv deps` again; a checksum mismatch means "
     "the download isn't the release that `kiv.lock` pinned."},
    {"options-unchecked", K::plugin, "A plugin's options couldn't be checked.",
     "The plugin didn't describe its options, or couldn't be started, so KIV couldn't check the options the "
     "project gives it before the run. The run goes on; wrong options fail when the plugin uses them. `kiv "
     "validate` reports the plugin's problem."},
    {"invalid-packages", K::config, "`packages:` is wrong.",
     "`packages:` (in dependencies.yml or packages.yml) is a list of macro packages, each with `git:` and "
     "`revision:`, or `local:`."},
    {"invalid-package", K::config, "A package entry or its kiv_package.yml is wrong.",
     "Each entry of `packages:` names exactly one origin (`git:` with `revision:`, or `local:`), and an "
     "installed package carries a kiv_package.yml with its `name:`. The message names the package and the "
     "problem."},
    {"duplicate-package", K::config, "A package is declared twice.",
     "The same package (by its git address or local path, or by its name) appears twice under `packages:`. "
     "Remove one of the entries."},
    {"conflicting-packages", K::config, "dependencies.yml and packages.yml both declare packages.",
     "A project declares its packages in one file, dependencies.yml or packages.yml. Move the entries into "
     "one of them and delete the other."},
    {"package-missing", K::config, "A declared package isn't installed.",
     "The package is declared under `packages:` but its folder isn't in the project's packages folder, or "
     "doesn't match `kiv.lock`. Run `kiv deps` to install it."},
    {"misplaced-packages", K::config, "`packages:` is written in the wrong file.",
     "Packages are declared in dependencies.yml or packages.yml at the project root; a `packages:` key in "
     "another YAML file is ignored. Move it there."},
    {"package-name-clash", K::config, "A package's name clashes with another name.",
     "A package's macros are called through its name, so it can't share it with a KIV function or variable, "
     "a macro in macros/, another package or the project itself. Rename the package in its kiv_package.yml."},
}};

// Reads a code's row with its numeric value as the index: value 0 is yaml-syntax, value 2 is
// project-file-missing. The subscript of std::array doesn't check its range, so the value must be
// below diagnostic_code_count. The reference points into a constant with static lifetime, so the
// views that the accessors below take from it stay valid until the program ends.
const CodeEntry& entry(DiagnosticCode code) { return code_table[static_cast<std::size_t>(code)]; }

// Indexed by the numeric value of ErrorKind, so this order has to follow the enumerators: `usage`
// stands at 0, `internal` at 8 and `timed_out` at 10. The length is written out, so a twelfth name
// doesn't compile until it's raised, while raising it without adding a name leaves an empty one at
// the end, which an empty text would then match. The spelling matters beyond display, since
// plugin_error_code takes kinds by these names.
constexpr std::array<std::string_view, 11> kind_names{
    "usage", "config",   "plugin",   "refused",   "connection", "auth",
    "query", "delivery", "internal", "cancelled", "timed_out",
};

}  // namespace

// The reverse of parse_error_kind: the name it gives parses back to the same kind. The value is
// used as an index without a check, so it must be one that kind_names covers. The view points at a
// string literal and doesn't expire.
std::string_view error_kind_text(ErrorKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

// Scans kind_names and turns the position of the match into the enumerator. The comparison is
// exact, with no trimming and no change of case: `timed_out` is found at index 10, while
// `timed-out`, `Timed_out` and an empty text give no value. What an unknown name means is left to
// the caller; plugin_error_code takes it as internal.
std::optional<ErrorKind> parse_error_kind(std::string_view text) {
    for (std::size_t i = 0; i < kind_names.size(); ++i) {
        // The cast is right only while position and enumerator agree. With two names swapped in
        // the array both would still parse, but each to the other's kind.
        if (kind_names[i] == text) return static_cast<ErrorKind>(i);
    }
    return std::nullopt;
}

// Reduces the kinds to four exit numbers, so a script can tell a cancelled or timed-out run from
// other failures, but can't tell a query error from a delivery error by the number. None of the
// results is 0, so success has to be told apart before this is called. The switch has no default,
// which lets a compiler that warns about unhandled enumerators point here when a kind is added.
int exit_code_of(ErrorKind kind) {
    switch (kind) {
        // The number goes by kind, not by the moment of the error: invalid-report is about a
        // file's shape, run-in-progress is refused because of a lock, and format-failed comes up
        // while an output is being written, yet all three give 2.
        case ErrorKind::usage:
        case ErrorKind::config:
        case ErrorKind::plugin:
        case ErrorKind::refused:
            return 2;
        // connection-failed, query-failed and delivery-failed give 1, and so does run-failed,
        // whose kind is internal. io-error is internal too, so a file that can't be read gives 1,
        // while one that is read but doesn't parse (yaml-syntax, a config error) gives 2.
        case ErrorKind::connection:
        // No row of code_table has this kind, so within this file it comes only from
        // parse_error_kind, for instance when a plugin's error arrives with the kind name `auth`.
        // A refused login reported as the built-in connection-failed has the kind connection
        // instead, with the same exit number.
        case ErrorKind::auth:
        case ErrorKind::query:
        case ErrorKind::delivery:
        case ErrorKind::internal:
            return 1;
        // The number that the help for run-cancelled states for Ctrl-C. The kind doesn't record
        // which signal stopped the run, so the result here is 130 for a termination too; the 143
        // in the same help can't be told from the kind alone.
        case ErrorKind::cancelled:
            return 130;
        // Kept apart from 1 so that a caller can see that time ran out rather than that a
        // statement failed. run-timed-out has this kind, and its help promises this number.
        case ErrorKind::timed_out:
            return 124;
    }
    // Reached only when `kind` holds a number that is none of the enumerators listed above, which
    // a cast can produce. Such a value gets the same result as internal, and the path past the
    // switch has a return.
    return 1;
}

// Lets a caller go through the codes by counting from 0, in the order of the table: 0 gives
// yaml-syntax and 1 gives io-error. The cast checks nothing, so `index` must be below
// diagnostic_code_count; a larger one makes a code whose row would lie past the end of the table,
// and the accessors below must not be given it.
DiagnosticCode diagnostic_code_at(std::size_t index) { return static_cast<DiagnosticCode>(index); }

// The name leads back to the same code through code_by_name, as long as no two rows share it. The
// view refers to a literal, so it may be kept for as long as the program runs.
std::string_view code_name(DiagnosticCode code) { return entry(code).name; }
// Needs only the code, not an actual error, so a list of codes can be made by pairing this with
// diagnostic_code_at.
std::string_view code_summary(DiagnosticCode code) { return entry(code).summary; }
// The text comes with its backticks and its placeholders, such as `<report>`, just as they stand
// in the table; nothing here renders or fills them.
std::string_view code_explanation(DiagnosticCode code) { return entry(code).explanation; }
// A built-in code's kind comes from its row and can't be set for a single occurrence, unlike that
// of a plugin's code, which the caller of plugin_error_code names. Passed on to exit_code_of it
// gives the number: unknown-source is usage, so 2, and run-cancelled is cancelled, so 130.
ErrorKind code_kind(DiagnosticCode code) { return entry(code).kind; }

// Compares names from the first row on, so `io-error` stops at index 1 and becomes the code with
// value 1. The match is exact: `IO-Error` and `io_error` give no value, and neither does a
// plugin's own code unless it's spelt like a built-in one. A scan needs no sorted names, which
// matters because the rows are bound to index order.
std::optional<DiagnosticCode> code_by_name(std::string_view text) {
    for (std::size_t i = 0; i < code_table.size(); ++i) {
        // The row's position is the code's value, the same rule that entry uses in the other
        // direction.
        if (code_table[i].name == text) return static_cast<DiagnosticCode>(i);
    }
    // An empty text ends here too, as long as the table has no empty row left at its end.
    return std::nullopt;
}

// Builds the code for an error that a plugin reports. The name is kept as given, without a look in
// code_table, so a plugin that calls its error `query-failed` still gets a PluginErrorCode with
// the kind named here, not the built-in code with its row. For example, `rate-limited` with the
// kind name `query` keeps its name and leads to exit number 1; with `config` it would be 2. `code`
// is taken by value, so a caller that is done with its string can move it in.
PluginErrorCode plugin_error_code(std::string code, std::optional<std::string_view> kind_name) {
    // Stands when no kind is named at all, which ends the same way as naming an unknown one.
    ErrorKind kind = ErrorKind::internal;
    // An unknown kind name falls back to internal instead of failing, so the plugin's error still
    // gets through under its own code. The fallback can change the exit number: `Config` with a
    // capital isn't in kind_names, so it becomes internal and gives 1 where `config` gives 2. For
    // `Query` the number stays 1 and only the kind is lost.
    if (kind_name) kind = parse_error_kind(*kind_name).value_or(ErrorKind::internal);
    // The string is moved out here, so `code` must not be read after this.
    return PluginErrorCode{std::move(code), kind};
}

// How long the result lasts depends on what `code` holds. A built-in name is a literal and lasts;
// a plugin's name is a view of the text held inside `code`, so it's good only while that ErrorCode
// lives and isn't assigned to. A caller that keeps the name longer, or passes a temporary, has to
// copy it into a string first.
std::string_view error_code_name(const ErrorCode& code) {
    // get_if gives null rather than throwing when the variant holds something else, so one step
    // both tests for a built-in code and reads it.
    if (const auto* built_in = std::get_if<DiagnosticCode>(&code)) return code_name(*built_in);
    // With no DiagnosticCode held, a PluginErrorCode is expected; std::get throws
    // std::bad_variant_access for anything else. A third alternative added to ErrorCode would end
    // up there, unless it gets a branch of its own both here and in error_kind_of.
    return std::get<PluginErrorCode>(code).code;
}

// Brings both sorts of code to one kind, so exit_code_of needn't know where an error came from.
// The built-in unknown-profile gives config from its row, and so 2; a plugin's code gives the kind
// it was built with, so 2 as well if the plugin named `config`, but 1 if it named none. The kind
// is returned by value, so unlike the name it doesn't depend on how long `code` lives.
ErrorKind error_kind_of(const ErrorCode& code) {
    if (const auto* built_in = std::get_if<DiagnosticCode>(&code)) return code_kind(*built_in);
    // For a code built by plugin_error_code the kind is already settled: a missing or unknown kind
    // name became internal there, so nothing is parsed again.
    return std::get<PluginErrorCode>(code).kind;
}

}  // namespace kiv
