#include "kiv-cli/src/commands/deps_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_deps(cli::Command& c) {
    c.arg(cli::flag(
        "accept_proprietary", "accept-proprietary",
        "Install the project's declared companions without asking, after reviewing their licences"));
    c.arg(project_dir_option(""));
    c.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR", ""));
}

std::expected<DepsArgs, std::string> read_deps_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    return DepsArgs{m.flag("accept_proprietary"), *project_dir, optional_path(m, "profiles_dir")};
}

CommandResult deps_command(const CommandCall& call) {
    auto args = read_deps_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
