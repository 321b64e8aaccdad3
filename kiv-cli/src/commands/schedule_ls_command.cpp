#include "kiv-cli/src/commands/schedule_ls_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_schedule_ls(cli::Command& c) {
    cli::Arg schedule = text_option("schedule", "schedule", "NAME", "Only this schedule (repeatable)");
    schedule.repeatable = true;
    c.arg(std::move(schedule));
    c.arg(list_option("select", 's', "select", "SELECTOR",
                      "Only schedules that run one of these reports: report names, `tag:<tag>`, folder "
                      "names or dotted folder paths, as on `kiv run`"));
    c.arg(text_option("from", "from", "WHEN",
                      "Start of the window: a date (00:00 UTC) or an RFC 3339 date-time (default: now, to "
                      "the minute). May be in the past"));
    c.arg(text_option(
        "to", "to", "WHEN",
        "End of the window, exclusive (default: 35 days after --from; at most 366 days after it)"));
    cli::Arg limit = text_option("limit", "limit", "N",
                                 "At most this many firings per schedule (text output defaults to 5)");
    limit.check = cli::ranged_number_check({.lower = {cli::BoundKind::included, 1}});
    c.arg(std::move(limit));
    c.arg(cli::flag("split", "split", "One occurrence per report and Set instead of one per firing"));
    c.arg(with_default(enum_option("output", "output", "OUTPUT",
                                   "`text` for people, `json` for tools (the versioned schedule document)",
                                   output_format_values()),
                       "text"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(path_option(
        "profiles_dir", "profiles-dir", "PROFILES_DIR",
        "Directory holding profiles.yml (not needed; accepted as on the other project commands)"));
}

std::expected<ScheduleLsArgs, std::string> read_schedule_ls_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    ScheduleLsArgs args;
    args.schedule = m.values("schedule");
    args.select = m.values("select");
    args.from = m.value("from");
    args.to = m.value("to");
    if (auto text = m.value("limit")) {
        auto limit = cli::parse_ranged_number({.lower = {cli::BoundKind::included, 1}}, *text);
        if (!limit) return std::unexpected(limit.error());
        args.limit = *limit;
    }
    args.split = m.flag("split");
    args.output = read_output_format(m);
    args.project_dir = *project_dir;
    args.profiles_dir = optional_path(m, "profiles_dir");
    return args;
}

CommandResult schedule_ls_command(const CommandCall& call) {
    auto args = read_schedule_ls_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
