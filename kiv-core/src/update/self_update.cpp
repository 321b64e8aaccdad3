/*
 * Runs the update command from finding the executable to the exit code. The executable's path
 * decides the install method, the release list and the typed version decide the target, and the
 * method then picks the outcome: a release archive copy installs the target itself, a package
 * manager's copy gets a command printed. The steps before the release list need no network, so a
 * copy of unknown origin stops early. The outcome functions share one `Update`, which borrows the
 * caller's arguments, settings and output.
 */
#include "kiv-core/src/update/self_update.h"

#include <fmt/format.h>

#include "kiv-core/src/build/build_identity.h"
#include "kiv-core/src/plugins/signing_key.h"
#include "kiv-core/src/update/install_method.h"
#include "kiv-core/src/update/install_release.h"
#include "kiv-core/src/update/package_manager_commands.h"
#include "kiv-core/src/update/program_releases.h"
#include "kiv-core/src/update/update_target.h"
#include "lib/os/system.h"
#include "lib/semver/version.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// What every outcome needs to say what it did.
struct Update {
    // These three are references to the caller's objects, so an `Update` must not outlive the
    // `self_update` call that builds it.
    const UpdateArgs& args;
    const SelfUpdateSettings& settings;
    const SelfUpdateOutput& output;
    std::string running;  // the running version's text
    // Its `release` points into the release list that `self_update` holds, which must therefore
    // stay alive and unchanged while the outcome is worked out.
    UpdateTarget target;

    std::string target_version() const { return semver::version_text(target.release->version); }
    // The suffix of "run `kiv system update{}`": the version as typed, after a space.
    std::string typed_version() const { return args.version ? " " + *args.version : ""; }
};

// A path in the settings takes the place of asking the system for the running program.
base::Result<fs::path> locate_executable(const SelfUpdateSettings& settings) {
    if (!settings.executable) {
        auto running = os::running_executable();
        if (!running) return base::fail("can't find the running kiv: " + running.error().message());
        return *running;
    }
    std::error_code error;
    // `canonical` follows links and fails for a path that doesn't exist, so the install method is
    // judged from the real file's place and not from a link to it.
    fs::path canonical = fs::canonical(*settings.executable, error);
    if (error) return base::fail("can't find the running kiv: " + error.message());
    return canonical;
}

// The page's address is joined with "/releases" here, which relies on `web_url` having no trailing
// "/".
std::string unrecognised_message(const fs::path& executable, const SelfUpdateSettings& settings) {
    const std::string& web = settings.repository.web_url;
    return fmt::format(
        "can't update this kiv ({}): it wasn't installed from a KIV release (it's a local build, an install "
        "from a source checkout or a copied executable), so it isn't replaced.\n"
        "  Install a copy that updates, one of:\n"
        "    curl -fsSL {}/releases/latest/download/install.sh | sh\n"
        "    pip install kiv-cli   (or: uv tool install kiv-cli, pipx install kiv-cli)\n"
        "    {}\n"
        "    on Windows, unpack kiv-<version>-windows-<arch>.zip from {}/releases",
        executable.string(), web, settings.toolchain.install_command, web);
}

// Changes nothing on disk: it either reports that there is nothing to do or prints the command for
// the user to run.
int package_manager_outcome(const Update& update, const InstallMethod& method) {
    const std::string label = install_method_label(method.kind, update.settings.toolchain);
    const bool version_given = update.args.version.has_value();
    // An older target counts as up to date unless its version was typed. With 1.3.0 running and
    // 1.2.0 the newest release, no typed version gives "kiv 1.3.0 is the latest version", while
    // typing 1.2.0 goes on to "Available: 1.3.0 → 1.2.0".
    if (update.target.same || (!update.target.newer && !version_given)) {
        update.output.print(
            fmt::format("{} (installed with {})\n",
                        format_up_to_date(update.running, update.target.same && version_given), label));
        return 0;
    }
    std::string text = fmt::format("kiv is installed with {}. {}: {} → {}. Update it with:\n  {}\n", label,
                                   update.target.newer ? "Update available" : "Available", update.running,
                                   update.target_version(),
                                   package_manager_command(method, update.target.release->version,
                                                           version_given, update.settings.toolchain));
    // These three kinds install the Python package, which a project can pin; a pin left at the old
    // version would bring that version back at the next install.
    if (method.kind == InstallKind::pip || method.kind == InstallKind::uv || method.kind == InstallKind::pipx)
        text +=
            "If kiv-cli is pinned in a project's or Databricks job's dependencies, bump the pin there too.\n";
    update.output.print(text);
    // `--check` only asks, so the printed answer is a success. Without it the update was wanted
    // but is still to be done.
    return update.args.check ? 0 : 1;
}

// Reached only for a target that differs from the running version and is either newer or typed by
// the user.
int install_outcome(const Update& update, const fs::path& executable) {
    auto installed = install_release(executable, *update.target.release, update.settings.release_key,
                                     update.settings.clock);
    if (!installed) {
        // The text goes on after the failure's message with a full stop, so that message must come
        // without one.
        update.output.error(fmt::format("{}. Your existing kiv ({}) is untouched.", installed.error().message,
                                        update.running));
        return 1;
    }
    // The same version was ruled out earlier, so a target that isn't newer is reported as a
    // downgrade.
    update.output.print(
        fmt::format("{} kiv from {} to {}\nRelease notes: {}/releases/tag/{}\nPlugins aren't updated; run "
                    "`kiv plugin update "
                    "<plugin>` in a project to update them.\n",
                    update.target.newer ? "Updated" : "Downgraded", update.running, update.target_version(),
                    update.settings.repository.web_url, update.target.release->tag_name));
    return 0;
}

// The order of the tests matters: the same version ends first, then `--check` reports a possible
// change, then an older target that nobody asked for ends as up to date. What remains is
// installed.
int release_archive_outcome(const Update& update, const fs::path& executable) {
    const bool version_given = update.args.version.has_value();
    if (update.target.same) {
        update.output.print(format_up_to_date(update.running, version_given) + "\n");
        return 0;
    }
    // With `--check`, an older target without a typed version isn't offered here; it falls to the
    // next test and is reported as up to date. A typed version is repeated in the suggested
    // command, so that running it picks the same release.
    if (update.args.check && (update.target.newer || version_given)) {
        update.output.print(fmt::format("{}: {} → {}, run `kiv system update{}`\n",
                                        update.target.newer ? "Update available" : "Available",
                                        update.running, update.target_version(), update.typed_version()));
        return 0;
    }
    if (!update.target.newer && !version_given) {
        update.output.print(format_up_to_date(update.running, false) + "\n");
        return 0;
    }
    return install_outcome(update, executable);
}

}  // namespace

SelfUpdateSettings built_in_self_update_settings() {
    // `executable` is left empty, which makes `locate_executable` ask the system for the running
    // program.
    return {.running_version = std::string(program_version()),
            .executable = std::nullopt,
            .repository = release_repository(),
            .toolchain = toolchain_installer(),
            .clock = real_download_clock(),
            .release_key = release_signing_key()};
}

std::string format_up_to_date(std::string_view version, bool requested) {
    return fmt::format("kiv {} is {}", version, requested ? "already installed" : "the latest version");
}

// Each step returns 1 with one message as soon as it fails, and nothing is written to disk before
// `install_outcome`.
int self_update(const UpdateArgs& args, const SelfUpdateSettings& settings, const SelfUpdateOutput& output) {
    auto executable = locate_executable(settings);
    if (!executable) {
        output.error(executable.error().message);
        return 1;
    }
    auto running = semver::parse_version(settings.running_version);
    if (!running) {
        output.error(running.error().message);
        return 1;
    }
    // Must come before the release list is fetched, so that a copy that can't be updated is
    // refused without a network request.
    const InstallMethod method = detect_install_method(*executable, settings.toolchain);
    if (method.kind == InstallKind::unrecognised) {
        output.error(unrecognised_message(*executable, settings));
        return 1;
    }
    auto releases = list_program_releases(settings.repository.path);
    if (!releases) {
        output.error("can't reach GitHub Releases to check for a newer kiv: " + releases.error().message +
                     ". Nothing was changed.");
        return 1;
    }
    // The result points into `*releases`, so that list has to stay in scope until the outcome
    // function returns.
    auto target = choose_update_target(*releases, *running, args.version, settings.repository);
    if (!target) {
        output.error(target.error().message);
        return 1;
    }
    const Update update{args, settings, output, semver::version_text(*running), *target};
    if (method.kind == InstallKind::release_archive) return release_archive_outcome(update, *executable);
    return package_manager_outcome(update, method);
}

}  // namespace kiv
