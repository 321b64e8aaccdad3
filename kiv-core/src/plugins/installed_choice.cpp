/*
 * Decides which installed executables stand for a declared package, and answers small questions
 * about the declaration that this needs. A caller turns the declaration into a requirement and
 * looks up its pin, then passes both to `select_installed`. That function narrows the entries of a
 * folder scan in stages and stops at the first stage that finds something, with the executables
 * that carry no version as the last resort. The declaration helpers report no errors: a bad
 * requirement, a stale pin or a missing file becomes a default or an empty answer.
 */
#include "kiv-core/src/plugins/installed_choice.h"

#include <algorithm>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-protocol/src/install/plugin_folder_scan.h"
#include "lib/semver/order.h"

namespace kiv {

namespace {

std::vector<InstalledPlugin> loose_executables(const std::vector<InstalledPlugin>& installed) {
    std::vector<InstalledPlugin> loose;
    for (const InstalledPlugin& entry : installed)
        if (!entry.version) loose.push_back(entry);
    return loose;
}

// Drops what follows the three numbers: 2.0.0-rc.1 becomes 2.0.0.
semver::Version release_of(const semver::Version& version) {
    return semver::Version{version.major, version.minor, version.patch, {}, {}};
}

// The greatest accepted version; of equal ones the later entry.
const InstalledPlugin* newest(const std::vector<InstalledPlugin>& installed, const auto& accepted) {
    // Points into `installed`, so the result is good only while the caller keeps that vector.
    const InstalledPlugin* best = nullptr;
    for (const InstalledPlugin& entry : installed) {
        // Entries without a version are passed over before `accepted` could dereference one.
        if (!entry.version || !accepted(*entry.version)) continue;
        // With 1.2.0, 1.4.0 and 1.3.0 in that order, `best` moves to 1.4.0 and stays there.
        if (!best || semver::compare_versions(*entry.version, *best->version) >= 0) best = &entry;
    }
    return best;
}

}  // namespace

std::optional<std::filesystem::path> local_package_file(const std::filesystem::path& project_folder,
                                                        const PluginDependency& dependency) {
    // An absolute source path replaces the project folder here, as `operator/` does with absolute
    // paths.
    std::filesystem::path file = project_folder / dependency.source.value;
    std::error_code error;
    // The overload with an error code doesn't throw, so a path that can't be examined counts as
    // missing.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

bool is_registry_source(const PluginDependency& dependency) {
    return dependency.source.kind == PluginSourceKind::default_registry;
}

semver::Requirement version_requirement(const PluginDependency& dependency) {
    auto parsed = semver::parse_requirement(dependency.requirement);
    return parsed ? *parsed : semver::Requirement{};
}

const LockedPlugin* usable_pin(const std::map<std::string, LockedPlugin>& pins,
                               const PluginDependency& dependency) {
    const auto pin = pins.find(dependency.name);
    // Callers get null both for no pin and for a stale one. Otherwise the pointer leads into
    // `pins` and lasts as long as that entry.
    if (pin == pins.end() || pin->second.from != fmt_plugin_source(dependency.source)) return nullptr;
    return &pin->second;
}

std::vector<InstalledPlugin> select_installed(const std::filesystem::path& plugin_folder,
                                              std::string_view package,
                                              const semver::Requirement& requirement,
                                              const std::optional<semver::Version>& pinned) {
    // This scan serves one call; a caller asking about several packages can pass its own to the
    // other overload.
    PluginFolderScan scan(plugin_folder);
    return select_installed(scan, package, requirement, pinned);
}

std::vector<InstalledPlugin> select_installed(PluginFolderScan& plugin_folder, std::string_view package,
                                              const semver::Requirement& requirement,
                                              const std::optional<semver::Version>& pinned) {
    const std::vector<InstalledPlugin> installed = plugin_folder.executables(package);
    if (pinned) {
        // Compares two optionals. `pinned` holds a value here, so an entry without a version can't
        // match.
        const auto exact = std::ranges::find_if(
            installed, [&](const InstalledPlugin& entry) { return entry.version == pinned; });
        if (exact != installed.end()) return {*exact};
        // No other version stands in for the pinned one: with 1.2.0 pinned and only 1.3.0
        // installed, 1.3.0 is not returned.
        return loose_executables(installed);
    }
    if (const InstalledPlugin* release =
            newest(installed, [&](const semver::Version& v) { return semver::matches(requirement, v); }))
        return {*release};
    // Tests a pre-release by its release: a requirement that accepts 2.0.0 lets 2.0.0-rc.1
    // through. This runs only after the requirement accepted no installed version as it stands.
    const auto pre_release_accepted = [&](const semver::Version& v) {
        return !v.pre_release.empty() && semver::matches(requirement, release_of(v));
    };
    if (const InstalledPlugin* pre_release = newest(installed, pre_release_accepted)) return {*pre_release};
    return loose_executables(installed);
}

}  // namespace kiv
