#pragma once
// Bringing the plugin packages a project declares in line with its plugin folder, the registry
// and kiv.lock.

#include <functional>
#include <string>
#include <vector>

namespace kiv {

struct Project;

// What a synchronisation tells as it goes, each a message for a status line: a version installed
// now ("plugin package `pg` 1.3.0"), and one installed without any checksum to check it against.
struct PluginSyncReport {
    std::function<void(const std::string& message)> installed;
    std::function<void(const std::string& message)> unverified;
};

// For each declared package in order: a `local:` one is recorded under `local` in kiv.lock (its
// file must exist); any other is used from the plugin folder when the pinned version (or,
// unpinned, one the requirement accepts; with `refresh` only a loose executable) is there, is
// placed there from the per-user folder when that holds the pinned version of a default-registry
// package, and is otherwise installed from its source's index (`install_declared_plugin`) and
// pinned, unless `install` is off, which makes it a problem. A pin written for another source is
// stale and replaced. Each source's index is read at most once. kiv.lock is written once at the
// end, when something in it changed, also after problems. Returns the problems in the order they
// arose, none when every package is ready; a kiv.lock that can't be read, or a default registry
// whose index can't be read, is the only problem and nothing is written.
std::vector<std::string> sync_plugins(const Project& project, bool install, bool refresh,
                                      const PluginSyncReport& report);

}  // namespace kiv
