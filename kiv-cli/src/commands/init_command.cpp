#include "kiv-cli/src/commands/init_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_init(cli::Command& c) {
    c.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR",
                      "Directory holding profiles.yml (default: $KIV_PROFILES_DIR, then ~/.kiv)"));
}

std::expected<InitArgs, std::string> read_init_args(const cli::Matches& m) {
    return InitArgs{optional_path(m, "profiles_dir")};
}

CommandResult init_command(const CommandCall& call) {
    auto args = read_init_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
