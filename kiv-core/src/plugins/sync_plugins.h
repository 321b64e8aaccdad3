#pragma once
// Bringing the plugin packages a project declares in line with its plugin folder and kiv.lock.

#include <string>
#include <vector>

namespace kiv {

struct Project;

// For each declared package in order: a `local:` one is recorded under `local` in kiv.lock; any
// other is used from the plugin folder when the pinned (or, unpinned, an acceptable) version is
// there, is placed there from the per-user folder when that holds the pinned version, and is
// otherwise missing. kiv doesn't download plugins, so a missing package is a problem either way;
// `install` only chooses its wording. `refresh` treats an unpinned versioned package as missing,
// to be looked up afresh. kiv.lock is written once, when something in it changed. Returns the
// problems in the order they arose; none when every package is ready.
std::vector<std::string> sync_plugins(const Project& project, bool install, bool refresh);

}  // namespace kiv
