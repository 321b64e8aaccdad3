/*
 * Goes through the companions a project declares and brings each to its declared version. A
 * companion whose executable is already in place costs no registry load; any other goes through
 * resolve_and_install_extension, whose outcome becomes one console line. The first failure ends
 * the walk, and what was gathered until then is returned with it.
 */
#include "kiv-core/src/extensions/project_companions.h"

#include <fmt/format.h>

#include "kiv-core/src/extensions/extension_folders.h"
#include "kiv-core/src/extensions/resolve_extension.h"
#include "kiv-core/src/packages/extensions.h"
#include "kiv-protocol/src/install/plugin_folders.h"

namespace kiv {

namespace {

using Kind = ExtensionInstallOutcome::Kind;
using Label = CompanionLine::Label;

CompanionLine outcome_line(const ExtensionEntry& companion, const ExtensionInstallOutcome& outcome) {
    switch (outcome.kind) {
        case Kind::installed:
            return {Label::installed, fmt::format("companion {}", outcome.executable.string())};
        case Kind::declined:
            return {Label::skipped, fmt::format("companion {}", companion.name)};
        case Kind::needs_consent:
            // Leaves the switch for the return below it, so the function ends in a return whatever
            // the kind.
            break;
    }
    return {Label::skipped,
            fmt::format("companion {}: installing it needs a yes at the prompt or --accept-proprietary",
                        companion.name)};
}

}  // namespace

CompanionSync sync_companions(const std::filesystem::path& project_folder, bool accept_proprietary,
                              const ExtensionInstallSettings& settings) {
    CompanionSync sync;
    auto declared = read_declared_extensions(project_folder);
    if (!declared) {
        sync.failure = declared.error().message;
        return sync;
    }
    for (const ExtensionEntry& companion : *declared) {
        const auto executable = extension_version_dir(home_config_dir(), companion.name, companion.version) /
                                extension_executable_name(companion.name);
        if (regular_file_exists(executable)) {
            ++sync.count;
            continue;
        }
        auto outcome = resolve_and_install_extension(fmt::format("{}@{}", companion.name, companion.version),
                                                     accept_proprietary, settings);
        if (!outcome) {
            sync.failure = outcome.error().message;
            return sync;
        }
        sync.lines.push_back(outcome_line(companion, *outcome));
        // A refused consent leaves its line but isn't counted, and the loop goes on to the next
        // companion.
        if (outcome->kind == Kind::installed) ++sync.count;
    }
    return sync;
}

}  // namespace kiv
