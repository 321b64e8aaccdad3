/*
 * Hands a command line over to the `mcp` companion and returns its exit code. The one flag that
 * belongs to this program is split from the companion's arguments, the path of the running program
 * is looked up, and one call then takes care of the companion with the same install settings as
 * the install command.
 */
#include "kiv-cli/src/commands/mcp_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/extension_settings.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/extensions/run_extension.h"
#include "lib/cli/values.h"
#include "lib/os/system.h"

namespace kiv {

void declare_mcp(cli::Command& c) {
    c.arg(cli::flag("accept_proprietary", "accept-proprietary",
                    "Install the companion without asking, after reviewing the licence the registry names"));
    cli::Arg args = cli::positional("args", "ARGS", "Arguments passed unchanged to the installed companion");
    // Set by hand, since the builder makes a plain positional; the trailing kind collects the
    // words for the companion as a list.
    args.kind = cli::ArgKind::trailing;
    c.arg(std::move(args));
}

std::expected<McpArgs, std::string> read_mcp_args(const cli::Matches& m) {
    return McpArgs{m.flag("accept_proprietary"), m.values("args")};
}

CommandResult mcp_command(const CommandCall& call) {
    auto args = read_mcp_args(call.args);
    if (!args) return std::unexpected(args.error());
    // Without the program's own path the companion is started without `--kiv-bin`, silently.
    std::optional<std::filesystem::path> kiv_program;
    if (auto running = os::running_executable()) kiv_program = std::move(*running);
    const ExtensionRun run = run_extension_command("mcp", args->args, args->accept_proprietary,
                                                   extension_install_settings(call.console), kiv_program);
    // The error text and the exit code are separate: a run may end with a non-zero code and no
    // message, and the code is passed on either way.
    if (run.error) print_error(call.console, *run.error);
    return run.exit_code;
}

}  // namespace kiv
