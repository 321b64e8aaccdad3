#include "kiv-cli/src/commands/unlock_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_unlock(cli::Command& c) {
    c.arg(required_positional("report", "REPORT", "The report"));
    c.arg(with_default(
        text_option("binding", "binding", "BINDING",
                    "The Binding: a Set's name, or `default` (the default) for a report without Sets"),
        "default"));
    c.arg(cli::flag("yes", "yes", "Don't ask for confirmation (for scripts)"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(text_option("target_path", "target-path", "PATH", target_path_help));
}

std::expected<UnlockArgs, std::string> read_unlock_args(const cli::Matches& m) {
    auto report = required_value(m, "report");
    if (!report) return std::unexpected(report.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    return UnlockArgs{*report, m.value("binding").value_or("default"), m.flag("yes"), *project_dir,
                      m.value("target_path")};
}

CommandResult unlock_command(const CommandCall& call) {
    auto args = read_unlock_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
