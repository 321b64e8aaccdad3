/*
 * Installs the declared git packages one after another and brings the lock file in line with them.
 * A single Installer carries the lock, the name claims and the messages through the loop, so each
 * package sees what the earlier ones changed. A package that fails adds a message and the loop
 * goes on; invalid declarations or an unreadable lock end the run before anything is installed.
 */
#include "kiv-core/src/packages/install.h"

#include <map>
#include <optional>

#include <fmt/format.h>

#include "kiv-core/src/packages/declarations.h"
#include "kiv-core/src/packages/git_package.h"
#include "kiv-core/src/packages/installed_lookup.h"
#include "kiv-core/src/packages/shown_url.h"
#include "lib/os/read_file.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable marker counts as a mismatch and leads to a reinstall. Trimming lets a
// marker with a final newline match.
bool marker_matches(const fs::path& project_folder, const LockedPackageRef& entry) {
    auto marker = os::read_whole_file(source_package_dir(project_folder, entry.name) / commit_marker_name);
    return marker && text::trim_white_space(*marker) == entry.package.commit;
}

// Which declared address owns each installed name. Two addresses whose manifests give one name
// would otherwise take the folder and the pin from each other on every run.
class NameClaims {
  public:
    void claim(const std::string& name, const std::string& url) { owners_.try_emplace(name, url); }
    // By this time refusal has let the name through, so it had no owner or already belonged to
    // this address.
    void take(const std::string& name, const std::string& url) { owners_[name] = url; }

    std::optional<std::string> refusal(const std::string& name, const std::string& url) const {
        auto owner = owners_.find(name);
        if (owner == owners_.end() || owner->second == url) return std::nullopt;
        return fmt::format(
            "its manifest names it `{}`, like the package from {}; two packages can't share a name", name,
            shown_url(owner->second));
    }

  private:
    std::map<std::string, std::string> owners_;
};

struct Installer {
    // Both references belong to the caller, so an Installer must not outlive the call that made
    // it.
    const fs::path& project_folder;
    const InstalledReport& report;
    Lock lock;
    NameClaims claims;
    bool changed = false;
    std::vector<std::string> messages;

    void install(const GitSource& git) {
        const std::optional<LockedPackageRef> entry = find_locked_package(lock, git.url);
        // Say the lock pins `main` at commit C. With `main` still declared and C in the marker,
        // git isn't run; without the marker, C is installed again. If the declaration now says
        // `v2`, the pin no longer holds and `v2` is checked out.
        const bool pinned = entry && entry->package.revision == git.revision;
        if (pinned && marker_matches(project_folder, *entry)) return;
        // A pin that still holds is reinstalled at its commit, not at where the revision is now.
        const std::string& target = pinned ? entry->package.commit : git.revision;
        auto check = [&](const std::string& name) { return claims.refusal(name, git.url); };
        auto installed = install_git_package(project_folder, git.url, target, check);
        if (!installed) {
            messages.push_back(
                fmt::format("package from {}: {}", shown_url(git.url), installed.error().message));
            return;
        }
        report(fmt::format("package `{}` from {} at {} ({})", installed->name, shown_url(git.url),
                           git.revision, installed->commit.substr(0, 12)));
        claims.take(installed->name, git.url);
        // The manifest's name changed since the pin was made; without this the address would stay
        // pinned under two names.
        if (entry && entry->name != installed->name) {
            lock.packages.erase(entry->name);
            changed = true;
        }
        LockedPackage pin{git.url, git.revision, installed->commit};
        // `pin` is passed as an lvalue, so it is copied and still whole for the comparison and the
        // move. A reinstall at the same commit finds an equal pin and causes no write.
        auto [slot, added] = lock.packages.try_emplace(installed->name, pin);
        if (added || slot->second != pin) {
            slot->second = std::move(pin);
            changed = true;
        }
    }
};

std::vector<GitSource> declared_git_packages(const fs::path& project_folder, bool& invalid) {
    Diagnostics diagnostics;
    std::vector<PackageDeclaration> declared = read_dependencies_file(project_folder, diagnostics);
    invalid = has_errors(diagnostics);
    std::vector<GitSource> git;
    for (PackageDeclaration& declaration : declared) {
        if (auto* source = std::get_if<GitSource>(&declaration.source)) git.push_back(std::move(*source));
    }
    return git;
}

}  // namespace

std::vector<std::string> install_source_packages(const fs::path& project_folder,
                                                 const InstalledReport& report) {
    bool invalid = false;
    const std::vector<GitSource> declared = declared_git_packages(project_folder, invalid);
    // The findings themselves are dropped here, so an empty answer doesn't prove that packages
    // were installed.
    if (invalid) return {};
    auto lock = read_lock_file(project_folder);
    if (!lock) return {lock.error().message};

    Installer installer{project_folder, report, std::move(*lock), {}, false, {}};
    // All claims must stand before the first install. Otherwise a new package declared first could
    // take the name `utils` from a pinned one declared after it. Pins whose address is no longer
    // declared make no claim.
    for (const GitSource& git : declared) {
        if (auto entry = find_locked_package(installer.lock, git.url))
            installer.claims.claim(entry->name, git.url);
    }
    for (const GitSource& git : declared) installer.install(git);
    // Written even when some packages failed, so that the pins of those that succeeded are kept.
    if (installer.changed) {
        if (auto written = write_lock_file(project_folder, installer.lock); !written)
            installer.messages.push_back(written.error().message);
    }
    return installer.messages;
}

}  // namespace kiv
