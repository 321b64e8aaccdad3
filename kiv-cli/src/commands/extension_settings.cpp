/*
 * Takes the commands' common install settings and replaces only the terminal, with the console's
 * input and error descriptors.
 */
#include "kiv-cli/src/commands/extension_settings.h"

namespace kiv {

ExtensionInstallSettings extension_install_settings(const ConsoleOutput& console) {
    ExtensionInstallSettings settings = command_install_settings();
    const ConsoleSinks& sinks = console.state().sinks;
    settings.terminal = {sinks.stdin_fd, sinks.stderr_fd};
    return settings;
}

}  // namespace kiv
