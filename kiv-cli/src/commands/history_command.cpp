#include "kiv-cli/src/commands/history_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_history(cli::Command& c) {
    c.arg(required_positional("report", "REPORT", "The report"));
    c.arg(text_option("binding", "binding", "BINDING",
                      "Only this Binding: a Set's name, or `default` for a report without Sets"));
    c.arg(cli::flag("latest", "latest", "Only the current run (the latest that finished) of each Binding"));
    c.arg(
        cli::flag("path", "path",
                  "Print only the runs' folders, one per line (with --latest: where the latest files are)"));
    c.arg(with_default(enum_option("output", "output", "OUTPUT", "`text` for people, `json` for scripts",
                                   output_format_values()),
                       "text"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(text_option("target_path", "target-path", "PATH", target_path_help));
}

std::expected<HistoryArgs, std::string> read_history_args(const cli::Matches& m) {
    auto report = required_value(m, "report");
    if (!report) return std::unexpected(report.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    return HistoryArgs{
        *report,      m.value("binding"),    m.flag("latest"), m.flag("path"), read_output_format(m),
        *project_dir, m.value("target_path")};
}

CommandResult history_command(const CommandCall& call) {
    auto args = read_history_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
