#include "kiv-core/src/plugins/sync_plugins.h"

#include <fmt/format.h>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/plugins/install_checksums.h"
#include "kiv-core/src/plugins/install_declared_plugin.h"
#include "kiv-core/src/plugins/installed_choice.h"
#include "kiv-core/src/plugins/plugin_index_cache.h"
#include "kiv-core/src/plugins/plugin_provider.h"
#include "kiv-core/src/project/project.h"
#include "kiv-protocol/src/install/plugin_folder_scan.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "kiv-protocol/src/install/plugin_package_copy.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

class PluginSync {
  public:
    PluginSync(const Project& project, Lock lock, bool install, bool refresh, const PluginSyncReport& report)
        : project_(project),
          scan_(project_plugin_folder(project)),
          folder_(scan_->folder()),
          lock_(std::move(lock)),
          install_(install),
          refresh_(refresh),
          report_(report) {}

    // The text that ends the synchronisation at once as its only problem, when one does.
    std::optional<std::string> sync(const PluginDependency& dependency) {
        if (dependency.source.kind == PluginSourceKind::local) {
            sync_local(dependency);
            return std::nullopt;
        }
        return sync_installed(dependency);
    }

    std::vector<std::string> finish() {
        if (changed_)
            if (auto written = write_lock_file(project_.project_folder, lock_); !written)
                problems_.push_back(std::move(written.error().message));
        return std::move(problems_);
    }

  private:
    void sync_local(const PluginDependency& dependency) {
        const std::string& path = dependency.source.value;
        if (!local_package_file(project_.project_folder, dependency)) {
            problems_.push_back(
                fmt::format("the plugin package `{}` is declared `local: {}`, but there's no file there",
                            dependency.name, path));
            return;
        }
        if (auto [entry, added] = lock_.local.try_emplace(dependency.name, path);
            added || entry->second != path) {
            entry->second = path;
            changed_ = true;
        }
        if (lock_.plugins.erase(dependency.name) > 0) changed_ = true;
    }

    std::optional<std::string> sync_installed(const PluginDependency& dependency) {
        if (lock_.local.erase(dependency.name) > 0) changed_ = true;
        const bool stale = lock_.plugins.contains(dependency.name) && !usable_pin(lock_.plugins, dependency);
        LockedPlugin* pin = stale ? nullptr : lock_entry(dependency.name);
        if (!stale && use_installed(dependency, pin)) return std::nullopt;
        if (pin && is_registry_source(dependency) && copy_from_user_folder(dependency, *pin))
            return std::nullopt;
        if (!install_) {
            problems_.push_back(fmt::format(
                "the plugin package `{}` ({}) isn't installed and auto-install is off; run `kiv deps`",
                dependency.name,
                pin ? fmt::format("locked at {}", semver::version_text(pin->version))
                    : dependency.requirement));
            return std::nullopt;
        }
        const base::Result<Index>& index = indexes_.index_for(dependency);
        if (!index) {
            // Without the default registry nothing more can be installed.
            if (is_registry_source(dependency)) return index.error().message;
            problems_.push_back(index.error().message);
            return std::nullopt;
        }
        auto installed = install_declared_plugin(folder_, *index, dependency, pin);
        scan_->forget();
        if (!installed) {
            problems_.push_back(std::move(installed.error().message));
            return std::nullopt;
        }
        record(dependency, std::move(*installed));
        return std::nullopt;
    }

    // A pin is written whenever a package went through an installation, found current or not.
    void record(const PluginDependency& dependency, PluginInstallResult installed) {
        installed.pin.from = fmt_plugin_source(dependency.source);
        LockedPlugin& entry = lock_.plugins[dependency.name];
        if (installed.installed) {
            const std::string label = plugin_version_label(dependency.name, installed.pin.version);
            if (report_.installed) report_.installed(label);
            if (installed.unverified && report_.unverified)
                report_.unverified(unverified_install_text(label));
            if (entry == installed.pin) return;
        }
        entry = std::move(installed.pin);
        changed_ = true;
    }

    LockedPlugin* lock_entry(const std::string& name) {
        const auto entry = lock_.plugins.find(name);
        return entry == lock_.plugins.end() ? nullptr : &entry->second;
    }

    // The version the pin or the requirement chooses, when the plugin folder holds it.
    bool use_installed(const PluginDependency& dependency, LockedPlugin* pin) {
        const auto installed = select_installed(*scan_, dependency.name, version_requirement(dependency),
                                                pin ? std::optional(pin->version) : std::nullopt);
        if (installed.empty()) return false;
        const InstalledPlugin& candidate = installed.front();
        const bool usable = pin ? (!candidate.version || candidate.version == pin->version)
                                : (!candidate.version || !refresh_);
        if (!usable) return false;
        if (pin && pin->provides.empty() && candidate.version && !candidate.provides.empty()) {
            pin->provides = candidate.provides;
            changed_ = true;
        }
        return true;
    }

    // The per-user folder caches what every project downloaded; a pinned version found there is
    // placed into the project's folder when it holds the build the pin names (an executable
    // unpacked from an archive never has the archive's checksum, so it goes by what kiv recorded
    // when it unpacked it). Anyone who can write to that folder (another project, another
    // program) could have put other bytes there: those are left to be installed anew from their
    // source, as is any failure here.
    bool copy_from_user_folder(const PluginDependency& dependency, const LockedPlugin& pin) {
        const fs::path user_folder = default_plugins_dir();
        if (same_folder(user_folder, folder_)) return false;
        const fs::path cached = package_dir(user_folder, dependency.name, pin.version);
        const std::optional<PluginManifest> manifest = read_plugin_manifest(cached);
        const std::optional<std::string> pinned = pinned_checksum(pin.sha256);
        if (!manifest || !pinned || !holds_pinned_build(cached, *manifest, *pinned)) return false;
        const bool copied =
            copy_plugin_package(cached, package_dir(folder_, dependency.name, pin.version)).has_value();
        scan_->forget();
        return copied;
    }

    const Project& project_;
    std::shared_ptr<PluginFolderScan> scan_;  // forgotten after anything is placed into the folder
    fs::path folder_;
    Lock lock_;
    bool install_;
    bool refresh_;
    const PluginSyncReport& report_;
    PluginIndexCache indexes_;
    bool changed_ = false;
    std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> sync_plugins(const Project& project, bool install, bool refresh,
                                      const PluginSyncReport& report) {
    auto lock = read_lock_file(project.project_folder);
    if (!lock) return {std::move(lock.error().message)};
    PluginSync sync(project, std::move(*lock), install, refresh, report);
    for (const PluginDependency& dependency : project.plugin_dependencies)
        if (auto fatal = sync.sync(dependency)) return {std::move(*fatal)};
    return sync.finish();
}

}  // namespace kiv
