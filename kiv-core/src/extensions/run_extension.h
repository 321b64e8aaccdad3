#pragma once
// A subcommand that a companion extension provides, such as `kiv mcp`: the companion found (an
// override variable, the installed extensions, else the registry with an installation on demand),
// started in the foreground with this program's console and waited for, its exit code passed on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/extensions/install_extension.h"

namespace kiv {

// How the command ends: the exit code, and the error line to print before it, if any.
struct ExtensionRun {
    int exit_code = 0;
    std::optional<std::string> error;

    bool operator==(const ExtensionRun&) const = default;
};

// "KIV_{NAME}_BIN" with the subcommand's ASCII letters in upper case: KIV_MCP_BIN.
std::string override_variable(std::string_view subcommand);

// The companion's arguments: `--kiv-bin` and this program's path first, unless the user's
// arguments hold "--kiv-bin" or one beginning with "--kiv-bin=" or the path is not known, then
// the user's arguments unchanged.
std::vector<std::string> companion_arguments(const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& kiv_program);

// The project folder that the arguments name: the value after the first "--project-dir", else
// that of the first "--project-dir=...", else ".".
std::filesystem::path companion_project_folder(const std::vector<std::string>& args);

// Runs the companion that provides the subcommand with the user's arguments. The project's
// declared extensions pin the version that is run or installed; they are read first, and a
// failure to read them ends the command before anything else (exit code 2). A declined consent
// ends it with 1 and no line; every other failure with 2 and its line; a companion that ran with
// its own code, limited to 0 to 255 (a death by signal N gives 128 + N).
ExtensionRun run_extension_command(std::string_view subcommand, const std::vector<std::string>& args,
                                   bool accept_proprietary, const ExtensionInstallSettings& settings,
                                   const std::optional<std::filesystem::path>& kiv_program);

}  // namespace kiv
