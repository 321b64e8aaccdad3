#include "kiv-cli/src/commands/new_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_new(cli::Command& c) {
    cli::Arg dir = required_positional("dir", "DIR", "Directory to create (must be missing or empty)");
    dir.non_empty = true;
    c.arg(std::move(dir));
    c.arg(with_default(
        text_option("profile", "profile", "PROFILE", "The connection profile the project uses by default"),
        "warehouse"));
    cli::Arg plugin = text_option(
        "plugin", "type", "PLUGIN",
        "The plugin of that connection (its `type`), which the project declares. `--source` is the 0.1 name");
    plugin.hidden_aliases = {"source"};
    c.arg(with_default(std::move(plugin), "duckdb"));
}

std::expected<NewArgs, std::string> read_new_args(const cli::Matches& m) {
    auto dir = required_value(m, "dir");
    if (!dir) return std::unexpected(dir.error());
    return NewArgs{*dir, m.value("profile").value_or("warehouse"), m.value("plugin").value_or("duckdb")};
}

CommandResult new_command(const CommandCall& call) {
    auto args = read_new_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
