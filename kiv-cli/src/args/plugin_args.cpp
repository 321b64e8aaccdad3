/*
 * Declares the plugin name and the project folder for the plugin commands and reads them back
 * under the same ids.
 */
#include "kiv-cli/src/args/plugin_args.h"

#include "kiv-cli/src/args/arg_builders.h"

namespace kiv {

void add_plugin_args(cli::Command& command) {
    command.arg(required_positional("plugin", "PLUGIN", "`duckdb`, `source/duckdb`, `xlsx@^1`, ..."));
    cli::Arg project_dir =
        path_option("project_dir", "project-dir", "PROJECT_DIR",
                    "Project whose kiv.lock to update (default: the current directory, if it's a project)");
    // With this default the project folder has a value even when the user types none.
    project_dir.default_value = std::string(1, '.');
    command.arg(std::move(project_dir));
}

// Absence of either value is reported as a usage error instead of being assumed away. The plugin
// text is passed on as typed: a prefix such as `source/` or a version such as `@^1` isn't split
// off here.
std::expected<PluginArgs, std::string> read_plugin_args(const cli::Matches& matches) {
    auto plugin = matches.value("plugin");
    if (!plugin)
        return std::unexpected<std::string>("the following required argument was not provided: plugin");
    auto project_dir = matches.value("project_dir");
    if (!project_dir)
        return std::unexpected<std::string>("the following required argument was not provided: project_dir");
    return PluginArgs{*plugin, *project_dir};
}

}  // namespace kiv
