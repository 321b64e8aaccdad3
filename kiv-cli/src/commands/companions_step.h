#pragma once
// The companions step of `kiv deps`: after the packages and plugins, the companion extensions
// that the project declares are installed where they are missing, each outcome on the console.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/extensions/install_extension.h"

namespace kiv {

// Prints "Installed" "companion {path}" for each companion installed and a "Skipped" line for
// each one that the user declined or that nobody could be asked about, and gives the number of
// declared companions present or installed, for the "Synced" line. The first failure, the
// dependency files' or one companion's, ends the step: its message, after the lines of the
// companions before it.
std::expected<std::uint64_t, std::string> install_project_companions(
    const std::filesystem::path& project_folder, bool accept_proprietary, const ConsoleOutput& console,
    const ExtensionInstallSettings& settings);

}  // namespace kiv
