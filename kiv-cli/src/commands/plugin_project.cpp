/*
 * Splits plugin texts, loads a folder's project and prints failures for the plugin commands.
 */
#include "kiv-cli/src/commands/plugin_project.h"

#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/load/load_project.h"

namespace kiv {

PluginText split_plugin_text(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) return PluginText{std::string(text), std::nullopt};
    return PluginText{std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

bool is_project_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload keeps a missing or unreachable path from throwing.
    const auto status = std::filesystem::status(folder / "kiv_project.yml", error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<Project> open_project_settings(const std::filesystem::path& folder) {
    if (!is_project_folder(folder)) return std::nullopt;
    LoadResult loaded = load_project_with_target(folder, LoadOptions{});
    return std::move(loaded.project);
}

int print_failure(const ConsoleOutput& console, std::string_view message) {
    print_error(console, message);
    return 1;
}

}  // namespace kiv
