/*
 * Runs the interactive set-up of a connection profile. It loads the registry index, works out
 * where `profiles.yml` belongs, and hands both to the dialogue together with two sets of
 * callbacks: one that picks, installs and reports plugins, and one that prints notices. The
 * dialogue thus decides when something happens, while the installing and the console output stay
 * here. The callbacks hold references to the console, which must outlive them.
 */
#include "kiv-cli/src/commands/init_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/init/init_dialogue.h"
#include "kiv-core/src/load/profiles_file.h"
#include "kiv-core/src/plugins/install_plugin_archive.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/plugins/version_selection.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_init(cli::Command& c) {
    c.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR",
                      "Directory holding profiles.yml (default: $KIV_PROFILES_DIR, then ~/.kiv)"));
}

// Nothing here can fail: a missing folder stays an empty optional, and the default is chosen
// later, in `init_wizard`.
std::expected<InitArgs, std::string> read_init_args(const cli::Matches& m) {
    return InitArgs{optional_path(m, "profiles_dir")};
}

namespace {

// The newest release for this platform from the registry, installed without kiv.lock: there is
// no project yet.
PluginInstaller registry_installer(const ConsoleOutput& console) {
    // Filled by position: the platform, then the callbacks that choose a version, install it and
    // report the installation.
    return PluginInstaller{
        std::string(platform_key()),
        [](const RegistryPackage& package) -> std::optional<semver::Version> {
            // The default requirement asks for no particular version. A null result means that no
            // release fits, which the dialogue sees as an empty optional.
            const IndexVersion* version = select_plugin_version(package, semver::Requirement{});
            if (version == nullptr) return std::nullopt;
            return version->version;
        },
        [&console](const std::filesystem::path& plugins, const RegistryPackage& package,
                   const semver::Version& version) -> base::Result<void> {
            // The dialogue passes back only the version number, so its index entry has to be
            // looked up again before the archive can be installed.
            const IndexVersion* found = find_index_version(package, version);
            if (found == nullptr) return base::fail("the registry no longer lists that version");
            auto installed = install_plugin_archive(plugins, package, *found, nullptr);
            if (!installed) return std::unexpected(installed.error());
            // An unverified archive is installed all the same: the user gets a warning, and the
            // step counts as a success.
            if (installed->unverified)
                print_warning(console, LineStyle::yellow, "Warning",
                              unverified_install_text(plugin_version_label(package.name, version)));
            return {};
        },
        [&console](std::string_view message) {
            print_warning(console, LineStyle::green, "Installed", message);
        },
    };
}

}  // namespace

int init_wizard(const InitArgs& args, const ConsoleOutput& console) {
    // Loaded before the first question, so that nobody answers the dialogue only to learn that
    // there is no index.
    auto index = load_default_registry_index();
    if (!index) {
        print_error(console, index.error().message);
        // Failures of the wizard end with 1, where most of the other commands here use 2.
        return 1;
    }
    const std::filesystem::path profiles_file = user_profiles_dir(args.profiles_dir) / "profiles.yml";
    const InitNotices notices{
        [&](std::string_view text) { print_warning(console, LineStyle::green, "Saved", text); },
        [&](std::string_view text) { print_warning(console, LineStyle::green, "Created", text); },
        [&](std::string_view text) { print_warning(console, LineStyle::blue, "Next", text); },
    };
    // Kept in a local, like `notices`, so that both last until the dialogue has returned.
    const PluginInstaller installer = registry_installer(console);
    if (auto done = run_init_dialogue(term::PromptStreams{}, *index, profiles_file, installer, notices);
        !done) {
        print_error(console, done.error().message);
        return 1;
    }
    return 0;
}

CommandResult init_command(const CommandCall& call) {
    auto args = read_init_args(call.args);
    if (!args) return std::unexpected(args.error());
    return init_wizard(*args, call.console);
}

}  // namespace kiv
