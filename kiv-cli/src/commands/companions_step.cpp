/*
 * Lets the companion synchronisation finish, then prints its result lines in order and passes on
 * its failure or its count.
 */
#include "kiv-cli/src/commands/companions_step.h"

#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/extensions/project_companions.h"

namespace kiv {

std::expected<std::uint64_t, std::string> install_project_companions(
    const std::filesystem::path& project_folder, bool accept_proprietary, const ConsoleOutput& console,
    const ExtensionInstallSettings& settings) {
    const CompanionSync sync = sync_companions(project_folder, accept_proprietary, settings);
    for (const CompanionLine& line : sync.lines) {
        // Any label other than `installed` is printed as skipped, so a label added later would
        // appear that way too.
        if (line.label == CompanionLine::Label::installed)
            print_warning(console, LineStyle::green, "Installed", line.message);
        else
            print_warning(console, LineStyle::yellow, "Skipped", line.message);
    }
    if (sync.failure) return std::unexpected(*sync.failure);
    return sync.count;
}

}  // namespace kiv
