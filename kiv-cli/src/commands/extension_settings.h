#pragma once
// How the commands that install companion extensions install them: with the key built into the
// program, asking on the console's own terminal.

#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/extensions/install_extension.h"

namespace kiv {

ExtensionInstallSettings extension_install_settings(const ConsoleOutput& console);

}  // namespace kiv
