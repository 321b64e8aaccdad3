#include "kiv-cli/src/commands/ls_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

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
    args.resource_type =
        parse_resource_type(m.value("resource_type").value_or("report")).value_or(ResourceType::report);
    args.target = m.value("target");
    args.vars = std::move(*vars);
    args.project_dir = *project_dir;
    args.profiles_dir = optional_path(m, "profiles_dir");
    args.target_path = m.value("target_path");
    return args;
}

CommandResult ls_command(const CommandCall& call) {
    auto args = read_ls_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
