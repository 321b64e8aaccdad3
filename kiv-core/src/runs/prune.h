#pragma once
// Removing a Binding's old run folders, keeping the newest and never the current run.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv {

// Removes the oldest run folders beyond `keep`, skipping the current run (so N + 1 may stay),
// and returns the names removed in ascending order. Only real folders named as run identifiers
// are removed, and links are never followed. Each folder is first renamed to a hidden temporary
// name, so a removal cut short leaves no half-removed run in the listing; such leftovers of a
// process that is gone are removed by the next pruning. A folder that can't be removed stays
// and is not reported. Never fails.
std::vector<std::string> prune_runs(const std::filesystem::path& binding_folder, std::uint64_t keep);

}  // namespace kiv
