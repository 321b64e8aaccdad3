#pragma once
// From what a user or a project names, NAME or NAME@VERSION, to the installation of that
// extension from the registry.

#include <string_view>

#include "kiv-core/src/extensions/install_extension.h"

namespace kiv {

// The name is the text before the first "@" and the version everything after it (none without
// "@"). Refuses "invalid extension name" before anything is downloaded; then the registry's
// failure, or "extension `{}` is not in this registry" when no record has exactly that name;
// otherwise what installing the first record of that name gives.
base::Result<ExtensionInstallOutcome> resolve_and_install_extension(std::string_view spec,
                                                                    bool accept_proprietary,
                                                                    const ExtensionInstallSettings& settings);

}  // namespace kiv
