/*
 * Installs one plugin package from an index and, for a project that declares it, records the
 * result in kiv.lock. install_plugin_command gathers three inputs first: the typed requirement,
 * the project's declaration and the existing pin. From them it picks a version, refuses an unnamed
 * downgrade, installs, and only then rewrites the lock, so a failed install leaves the lock
 * untouched. The helpers return texts, pointers or requirements and leave the printing to the
 * command. `update` switches off the pin's say in the choice, but not the downgrade check.
 */
#include "kiv-cli/src/commands/plugin_install_command.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kiv-cli/src/commands/plugin_project.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/install_plugin_archive.h"
#include "kiv-core/src/plugins/installed_choice.h"
#include "kiv-core/src/plugins/package_lookup.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/plugins/plugin_sources.h"
#include "kiv-core/src/plugins/version_selection.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "lib/semver/order.h"
#include "lib/semver/requirement_checks.h"

namespace kiv {

namespace {

// The result points into the project's own list, so the project must outlive it. Null stands for
// both no project and no declaration.
const PluginDependency* find_declaration(const std::optional<Project>& project, std::string_view name) {
    if (!project) return nullptr;
    for (const PluginDependency& dependency : project->plugin_dependencies)
        if (dependency.name == name) return &dependency;
    return nullptr;
}

std::string backticked_names(const std::vector<const RegistryPackage*>& packages) {
    std::string joined;
    for (const RegistryPackage* package : packages)
        joined += fmt::format("{}`{}`", joined.empty() ? "" : ", ", package->name);
    return joined;
}

// `name` may be a plugin that differently named packages carry; in that case the text lists those
// packages so the user can pick one.
std::string unknown_package_text(const Index& index, std::string_view name) {
    const auto carriers = collect_package_names(index, name);
    if (carriers.empty()) return fmt::format("the registry has no plugin package `{}`", name);
    return fmt::format("the registry has no plugin package `{}`; the `{}` plugin comes in {}", name, name,
                       backticked_names(carriers));
}

// The declared requirement narrowed by the one typed after `@`; an error text when no version
// could meet both.
base::Result<semver::Requirement> effective_requirement(const PluginDependency* declaration,
                                                        const std::optional<semver::Requirement>& given,
                                                        std::string_view name) {
    // Undeclared packages follow the typed requirement alone, or a default-constructed one when
    // nothing was typed.
    if (!declaration) return given.value_or(semver::Requirement{});
    const semver::Requirement declared = version_requirement(*declaration);
    if (!given) return declared;
    const std::array<semver::Requirement, 2> both = {declared, *given};
    // For example, a declared `^0.9` and a typed `=0.8.0` share no version, so the command stops
    // here and names both texts instead of failing later with the vaguer "no version matches".
    if (!semver::requirements_overlap(both))
        return base::fail(fmt::format("`{}` contradicts the project's declared constraint `{}` for `{}`",
                                      semver::requirement_text(*given), semver::requirement_text(declared),
                                      name));
    return semver::collect_version_comparators(both);
}

// Whether a comparator of the typed requirement gives the version's major, minor, patch and
// pre-release: `csv@0.9.0` names 0.9.0, `csv@>=0.5` and `csv` name none.
bool names_version(const std::optional<semver::Requirement>& given, const semver::Version& version) {
    if (!given) return false;
    // The operator isn't compared, so `csv@>=0.9.0` names 0.9.0 too; the match is on the four
    // version parts of a single comparator.
    return std::ranges::any_of(given->comparators, [&](const semver::Comparator& comparator) {
        return comparator.major == version.major && comparator.minor == version.minor &&
               comparator.patch == version.patch && comparator.pre_release == version.pre_release;
    });
}

// A registry that stops listing the pinned version could otherwise move the project back to an
// older build it chose: going down to a version takes naming it.
std::optional<std::string> downgrade_refusal(const LockedPlugin* pin, const semver::Version& chosen,
                                             const std::optional<semver::Requirement>& given,
                                             std::string_view name, bool update) {
    if (!pin || semver::compare_versions(chosen, pin->version) >= 0 || names_version(given, chosen))
        return std::nullopt;
    const std::string version = semver::version_text(chosen);
    return fmt::format(
        "{} is older than the {} that kiv.lock pins, and an older version is installed only when it's named; "
        "run `kiv plugin {} {}@{}` to go down to it",
        plugin_version_label(name, chosen), semver::version_text(pin->version), update ? "update" : "install",
        name, version);
}

std::string provides_text(const std::vector<PluginId>& provides) {
    std::string joined;
    for (const PluginId& id : provides) joined += (joined.empty() ? "" : ", ") + plugin_id_text(id);
    return joined;
}

}  // namespace

void declare_plugin_install(cli::Command& c) { add_plugin_args(c); }

int install_plugin_command(const PluginArgs& args, bool update, const ConsoleOutput& console) {
    const PluginText text = split_plugin_text(args.plugin);
    std::optional<semver::Requirement> given;
    // Parsed before the project or index is loaded, so a malformed requirement fails without that
    // work.
    if (text.version) {
        auto parsed = semver::parse_requirement(*text.version);
        if (!parsed)
            return print_failure(
                console, fmt::format("invalid version `{}`: {}", *text.version, parsed.error().message));
        given = std::move(*parsed);
    }

    const std::optional<Project> project = open_project_settings(args.project_dir);
    const PluginDependency* declaration = find_declaration(project, text.name);
    // A local source ends the command successfully before any index is read or lock written.
    if (declaration && declaration->source.kind == PluginSourceKind::local) {
        print_warning(console, LineStyle::blue, "Local",
                      fmt::format("plugin package `{}` is used from {}; there's nothing to install",
                                  text.name, declaration->source.value));
        return 0;
    }

    const PluginSource source = declaration ? declaration->source : PluginSource{};
    auto index = load_plugin_index(source, text.name);
    if (!index) return print_failure(console, index.error().message);
    const RegistryPackage* package = find_registry_package(*index, text.name);
    if (!package) return print_failure(console, unknown_package_text(*index, text.name));

    // The source in the form pins store it: compared with `from` below and written into the new
    // pin.
    const std::optional<std::string> source_text = fmt_plugin_source(source);
    // A kiv.lock that can't be read pins nothing and is left as it is.
    std::optional<Lock> lock;
    if (project) {
        if (auto read = read_lock_file(args.project_dir)) lock = std::move(*read);
    }
    auto requirement = effective_requirement(declaration, given, text.name);
    if (!requirement) return print_failure(console, requirement.error().message);

    const LockedPlugin* pin = nullptr;
    if (lock) {
        const auto found = lock->plugins.find(text.name);
        // A pin counts only if it came from the same source: after the declaration's source
        // changes, the old pin neither chooses the version nor blocks a downgrade.
        if (found != lock->plugins.end() && found->second.from == source_text) pin = &found->second;
    }
    // The version a pin chooses is held to the pin's checksums, as `kiv deps` holds it.
    const bool pin_chooses = pin && !update && !given;
    // A bare `kiv plugin install csv` repeats the pinned version; typing a requirement or updating
    // goes through the requirement instead. If the pinned version can't be found in the package,
    // the command fails below rather than taking another.
    const IndexVersion* version = pin_chooses ? find_index_version(*package, pin->version)
                                              : select_plugin_version(*package, *requirement);
    if (!version)
        return print_failure(
            console, fmt::format("no version of the plugin package `{}` matches `{}` for {}", text.name,
                                 semver::requirement_text(*requirement), platform_key()));
    if (auto refused = downgrade_refusal(pin, version->version, given, text.name, update))
        return print_failure(console, *refused);

    const std::filesystem::path plugins_folder =
        plugins_dir(project ? std::optional(args.project_dir) : std::nullopt);
    // Passed only for a version the pin chose; null means there's no pinned checksum to hold the
    // archive to.
    const Checksums* checksums = pin_chooses ? &pin->sha256 : nullptr;
    auto installed = source.kind == PluginSourceKind::default_registry
                         ? install_plugin_version(plugins_folder, *package, *version, checksums)
                         : install_plugin_archive(plugins_folder, *package, *version, checksums);
    if (!installed) return print_failure(console, installed.error().message);
    LockedPlugin new_pin = std::move(installed->pin);
    // The next run compares this with its own source text before it uses the pin.
    new_pin.from = source_text;
    const std::string label = plugin_version_label(text.name, new_pin.version);
    if (installed->unverified)
        print_warning(console, LineStyle::yellow, "Warning", unverified_install_text(label));
    print_warning(console, LineStyle::green, "Installed",
                  fmt::format("{} ({})", label, provides_text(new_pin.provides)));

    // The package stays installed but unpinned when the lock couldn't be read, there's no project,
    // or the project doesn't declare it.
    if (!lock || !declaration) return 0;
    // Taken now because new_pin is moved from on the next line, which may also overwrite the entry
    // `pin` points to; neither should be read after it.
    const std::string version_text = semver::version_text(new_pin.version);
    lock->plugins[text.name] = std::move(new_pin);
    if (auto written = write_lock_file(args.project_dir, *lock); !written)
        return print_failure(console, written.error().message);
    print_warning(console, LineStyle::blue, "Locked",
                  fmt::format("kiv.lock pins `{}` to {}", text.name, version_text));
    return 0;
}

CommandResult plugin_install_command(const CommandCall& call) {
    auto args = read_plugin_args(call.args);
    if (!args) return std::unexpected(args.error());
    return install_plugin_command(*args, false, call.console);
}

}  // namespace kiv
