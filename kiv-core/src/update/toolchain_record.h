#pragma once
// The install record that the build toolchain's package installer keeps in its install root: a
// JSON object whose `installs` maps a package identifier ("{name} {version} ({source})") to what
// that install put in place, `bins` being the executable names. Other keys are skipped; of keys
// repeated in `installs` the last one counts.

#include <string_view>

#include "kiv-core/src/update/update_build_settings.h"

namespace kiv {

// The record says that kiv-cli was installed from the installer's public registry with an
// executable `kiv` (any `.exe` ends removed); false for a text that is no such record.
bool detect_toolchain_install(std::string_view record_text, const ToolchainInstaller& installer);

}  // namespace kiv
