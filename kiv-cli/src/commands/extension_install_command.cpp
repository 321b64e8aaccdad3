/*
 * Installs a companion package by name and turns the outcome into an exit code. The parsed
 * arguments, the console and the install settings go to one call that resolves and installs, and
 * its result is either an error or one of three kinds of outcome. Failures in reading the
 * arguments go back to the caller as text, while failures of the install are printed here.
 */
#include "kiv-cli/src/commands/extension_install_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/extension_settings.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/extensions/resolve_extension.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_extension_install(cli::Command& c) {
    c.arg(required_positional("name", "NAME", "Companion package name, optionally with @version"));
    c.arg(cli::flag("accept_proprietary", "accept-proprietary",
                    "Install without asking, after reviewing the licence the registry names"));
}

std::expected<InstallArgs, std::string> read_install_args(const cli::Matches& m) {
    auto name = required_value(m, "name");
    if (!name) return std::unexpected(name.error());
    return InstallArgs{*name, m.flag("accept_proprietary")};
}

int install_extension(const InstallArgs& args, const ConsoleOutput& console,
                      const ExtensionInstallSettings& settings) {
    using Kind = ExtensionInstallOutcome::Kind;
    auto outcome = resolve_and_install_extension(args.name, args.accept_proprietary, settings);
    if (!outcome) {
        print_error(console, outcome.error().message);
        return 2;
    }
    switch (outcome->kind) {
        case Kind::installed:
            // The green style makes this a success notice, although it goes through the warning
            // printer.
            print_warning(console, LineStyle::green, "Installed",
                          "extension " + outcome->executable.string());
            return 0;
        // Declining is the user's own choice, so it prints no error and has its own exit code.
        case Kind::declined:
            return 1;
        case Kind::needs_consent:
            // Leaves the switch for the message below, which tells the user how to consent without
            // a prompt.
            break;
    }
    print_error(console, "not installed: review the licence, then pass --accept-proprietary");
    return 2;
}

CommandResult extension_install_command(const CommandCall& call) {
    auto args = read_install_args(call.args);
    if (!args) return std::unexpected(args.error());
    return install_extension(*args, call.console, extension_install_settings(call.console));
}

}  // namespace kiv
