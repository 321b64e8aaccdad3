/*
 * Loads a project without running anything and lists either its reports or its sources, as a text
 * table or as JSON. The arguments are read into one struct, the project is loaded from it, and the
 * resource type picks one of two listing paths. Both paths end in the same two helpers, which
 * write the text and give the exit code: 0 for a listing, 2 for a refusal. A project that can't be
 * loaded has its diagnostics printed instead, also with 2.
 */
#include "kiv-cli/src/commands/ls_command.h"

#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-core/src/listing/report_listing.h"
#include "kiv-core/src/listing/source_listing.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/report_errors.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "lib/cli/values.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

// `ls` prints beside the console, not through it: its output is the same at every log level
// and format.
int refuse(std::string_view message) {
    // Masked here because the message may quote project values. The exit code is returned so that
    // callers can write `return refuse(...)`.
    term::write_line(2, mask_text("error: " + std::string(message)).view());
    return 2;
}

int print_text(const std::string& text) {
    term::write_text(1, text);
    return 0;
}

// A schedule decides alone, since the parser rejects it together with words or a Set. Otherwise
// `--select` replaces the positional words when it has any: `ls a --select b` lists `b` only.
// `list_sources` differs, as it uses both.
base::Result<ReportListing> report_listing(const LsArgs& args, const Project& project) {
    if (args.schedule) return list_schedule_reports(project, *args.schedule);
    return list_selected_reports(project, args.select.empty() ? args.selector : args.select, args.set);
}

int list_reports(const LsArgs& args, const Project& project, const Diagnostics& diagnostics) {
    auto listing = report_listing(args, project);
    if (!listing) return refuse(listing.error().message);
    if (args.output == OutputFormat::text)
        return print_text(render_text_table(report_listing_rows(*listing)));
    // Worked out for the JSON form only; the text table shows none of the load's diagnostics.
    const ReportErrors errors = diagnostics_for_selection(project, diagnostics);
    // The manifest writer gets only the listed reports and schedules, with the errors that belong
    // to this selection.
    return print_text(manifest_text(project, listing->reports, listing->schedules, &errors));
}

// Joins both kinds of words, `--select` first: `ls c --select a --select b` filters by `a`, `b`,
// `c`. The Set and the schedule play no part in this listing.
int list_sources(const LsArgs& args, const Project& project) {
    std::vector<std::string> words = args.select;
    words.insert(words.end(), args.selector.begin(), args.selector.end());
    auto filters = source_filters(project, words);
    if (!filters) return refuse(filters.error().message);
    nlohmann::ordered_json sources = listed_sources(project, *filters);
    // The table is made before `sources` is moved into the document below, after which it must not
    // be read.
    if (args.output == OutputFormat::text) return print_text(render_text_table(source_listing_rows(sources)));
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    // The list is wrapped in an object under one key, so the JSON form is an object at the top
    // level.
    document["sources"] = std::move(sources);
    return print_text(pretty_json_text(std::move(document)));
}

}  // namespace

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
    // These are argument ids, not option spellings, and must match the first parameter of each
    // declaration. `report_listing` relies on this rule, because it ignores the other three once a
    // schedule is given.
    schedule.conflicts = {"selector", "select", "set"};
    c.arg(std::move(schedule));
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

std::expected<LsArgs, std::string> read_ls_args(const cli::Matches& m) {
    // Both values that can fail are read before the struct is filled, so no half-filled arguments
    // are ever returned.
    auto vars = read_vars(m);
    if (!vars) return std::unexpected(vars.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    LsArgs args;
    args.selector = m.values("selector");
    args.select = m.values("select");
    args.set = m.value("set");
    args.schedule = m.value("schedule");
    args.output = read_output_format(m);
    // Two fallbacks: the first covers a missing value, the second a word that doesn't parse.
    // Either way reports are listed.
    args.resource_type =
        parse_resource_type(m.value("resource_type").value_or("report")).value_or(ResourceType::report);
    args.project.target = m.value("target");
    args.project.vars = std::move(*vars);
    args.project.project_dir = *project_dir;
    args.project.profiles_dir = optional_path(m, "profiles_dir");
    args.project.target_path = m.value("target_path");
    return args;
}

CommandResult ls_command(const CommandCall& call) {
    auto args = read_ls_args(call.args);
    if (!args) return std::unexpected(args.error());
    LoadOptions options = load_options(args->project);
    // Must be set before the load, which is what reads the options.
    options.keep_planned_sql = false;  // nothing is rendered after the load
    const LoadResult loaded = load_project_with_target(args->project.project_dir, options);
    if (!loaded.project) {
        // The project is missing here, so its own masking switch can't be read; the lines are
        // masked under the setting in force at this point.
        for (const Diagnostic* diagnostic : sorted_diagnostics(loaded.diagnostics))
            term::write_line(2, mask_text(diagnostic_text(*diagnostic)).view());
        return 2;
    }
    // The findings of a project that loaded don't stop the listing; its JSON form carries them.
    set_mask_secrets(loaded.project->mask_secrets);
    // The sources path isn't given the diagnostics, so only the JSON form of the reports can carry
    // them.
    if (args->resource_type == ResourceType::source) return list_sources(*args, *loaded.project);
    return list_reports(*args, *loaded.project, loaded.diagnostics);
}

}  // namespace kiv
