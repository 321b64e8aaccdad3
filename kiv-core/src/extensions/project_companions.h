#pragma once
// The companion extensions a project declares, installed where they are missing: the companion
// step of `kiv deps`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/extensions/install_extension.h"

namespace kiv {

// A status line for the console: "Installed" (green) or "Skipped" (yellow), and its message.
struct CompanionLine {
    enum class Label : std::uint8_t { installed, skipped };
    Label label = Label::installed;
    std::string message;

    bool operator==(const CompanionLine&) const = default;
};

struct CompanionSync {
    std::vector<CompanionLine> lines;  // in the order the companions are declared
    // The companions present before the call or installed by it.
    std::uint64_t count = 0;
    // The first failure, which ends the step: the dependency files', or one companion's. The
    // lines and the count hold what happened before it.
    std::optional<std::string> failure;
};

// Each declared companion in turn: one whose executable is in its declared version's folder
// counts without a line and without a look at the registry; any other is installed with
// "{name}@{version}", giving "Installed" "companion {path}", or "Skipped" "companion {name}" when
// the user declined, or "Skipped" "companion {name}: installing it needs a yes at the prompt or
// --accept-proprietary" when there was no terminal to ask on.
CompanionSync sync_companions(const std::filesystem::path& project_folder, bool accept_proprietary,
                              const ExtensionInstallSettings& settings);

}  // namespace kiv
