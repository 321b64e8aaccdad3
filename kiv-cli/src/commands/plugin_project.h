#pragma once
// What `plugin install`, `update` and `remove` share: the plugin text split into the package name
// and what follows its `@`, the project of the folder they were given when it holds one, and the
// error line that ends them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

struct PluginText {
    std::string name;                    // before the first `@`, exactly as typed
    std::optional<std::string> version;  // after it; none without `@`
};

PluginText split_plugin_text(std::string_view text);

// Whether the folder holds a kiv_project.yml that is not a folder.
bool is_project_folder(const std::filesystem::path& folder);

// The folder's project loaded with no command-line settings, its findings dropped: a plugin
// command needs only its declarations and folders. None when the folder holds no project.
std::optional<Project> open_project_settings(const std::filesystem::path& folder);

// The message as an error line, and the exit code of a plugin command that failed: 1.
int print_failure(const ConsoleOutput& console, std::string_view message);

}  // namespace kiv
