/*
 * Declares the subcommands of `plugin` on the parser and later turns the parser's matches back
 * into a typed PluginCommand. The two halves meet only through strings: the ids `plugin` and
 * `project_dir` and the subcommand names must be spelled alike where they are declared and where
 * they are read. A failed read comes back as a message in the std::expected.
 */
#include "kiv-cli/src/main/plugin_args.h"

#include <fmt/format.h>

#include "kiv-cli/src/main/arg_builders.h"

namespace kiv {

void add_plugin_args(cli::Command& command) {
    command.arg(required_positional("plugin", "PLUGIN", "`duckdb`, `source/duckdb`, `xlsx@^1`, ..."));
    cli::Arg project_dir =
        path_option("project_dir", "project-dir", "PROJECT_DIR",
                    "Project whose kiv.lock to update (default: the current directory, if it's a project)");
    // read_plugin_args treats a missing project_dir as an error, so this default is what lets the
    // user leave the option out.
    project_dir.default_value = ".";
    command.arg(std::move(project_dir));
}

void declare_plugin(cli::Command& plugin) {
    plugin.subcommand_required = true;
    plugin.help_when_empty = true;
    plugin.subcommand(
        {.name = "list", .about = "List installed plugins, with each one's version and protocol version"});
    const std::pair<const char*, const char*> with_args[] = {
        {"install", "Install a plugin from the registry: `name`, `kind/name`, optionally `@<version req>`"},
        {"update",
         "Install the newest version allowed by the constraint (ignoring kiv.lock's pin) and re-pin it"},
        {"remove", "Remove installed versions of a plugin (`name@version` removes just one)"},
    };
    for (const auto& [name, about] : with_args) {
        cli::Command sub{.name = name, .about = about};
        add_plugin_args(sub);
        plugin.subcommand(std::move(sub));
    }
}

std::expected<PluginArgs, std::string> read_plugin_args(const cli::Matches& matches) {
    auto plugin = matches.value("plugin");
    if (!plugin)
        return std::unexpected<std::string>("the following required argument was not provided: plugin");
    auto project_dir = matches.value("project_dir");
    if (!project_dir)
        return std::unexpected<std::string>("the following required argument was not provided: project_dir");
    return PluginArgs{*plugin, *project_dir};
}

std::expected<PluginCommand, std::string> read_plugin_command(const cli::Matches& matches) {
    const cli::Matches* sub = matches.subcommand();
    if (sub == nullptr)
        return std::unexpected<std::string>("a subcommand is required but one was not provided");
    const std::string& name = sub->command();
    if (name == "list") return PluginList{};
    // Unknown names are turned away before the arguments are read, so the message is about the
    // name and not about a missing argument. The check also leaves `remove` as the one name that
    // can reach the last return; a new subcommand needs a branch both here and below.
    if (name != "install" && name != "update" && name != "remove")
        return std::unexpected(fmt::format("the subcommand '{}' wasn't recognized", name));
    auto args = read_plugin_args(*sub);
    if (!args) return std::unexpected(args.error());
    if (name == "install") return PluginInstall{std::move(*args)};
    if (name == "update") return PluginUpdate{std::move(*args)};
    return PluginRemove{std::move(*args)};
}

}  // namespace kiv
