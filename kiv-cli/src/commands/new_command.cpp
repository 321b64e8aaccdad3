/*
 * Turns the parsed `dir`, `profile` and `plugin` arguments into a starter project on disk. Control
 * runs from new_command through read_new_args, which yields either a complete NewArgs or an error
 * text, to new_project_command, which does the writing and printing. A bad argument goes back to
 * the caller as an error text, while a failed write is printed here and becomes exit code 1.
 */
#include "kiv-cli/src/commands/new_command.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/init/project_name.h"
#include "kiv-core/src/init/starter_project.h"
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
    // The alias fills the same `plugin` value, so read_new_args needs no second lookup.
    plugin.hidden_aliases = {"source"};
    c.arg(with_default(std::move(plugin), "duckdb"));
}

std::expected<NewArgs, std::string> read_new_args(const cli::Matches& m) {
    auto dir = required_value(m, "dir");
    if (!dir) return std::unexpected(dir.error());
    // These fallbacks repeat the defaults of declare_new and NewArgs; a changed default has to
    // change in all three places to stay consistent.
    return NewArgs{*dir, m.value("profile").value_or("warehouse"), m.value("plugin").value_or("duckdb")};
}

// The folder is named back as the user typed it, in the "Created" and "Next" lines.
int new_project_command(const NewArgs& args, const ConsoleOutput& console) {
    const StarterProject project{project_name_from_dir(args.dir), args.profile, {}, {args.plugin}};
    auto written = write_starter_project(args.dir, project);
    if (!written) {
        print_error(console, written.error().message);
        return 1;
    }
    const std::string folder = args.dir.string();
    print_warning(console, LineStyle::green, "Created",
                  fmt::format("{} ({} files)", folder, written->size()));
    print_warning(console, LineStyle::blue, "Next", fmt::format("cd {} && kiv run", folder));
    return 0;
}

CommandResult new_command(const CommandCall& call) {
    auto args = read_new_args(call.args);
    if (!args) return std::unexpected(args.error());
    return new_project_command(*args, call.console);
}

}  // namespace kiv
