#pragma once
// Pruning every Binding of a target folder at once, for `kiv clean --prune`.

#include <cstdint>
#include <filesystem>

namespace kiv {

// Prunes each Binding folder `<target>/run/<report>/<set>` to `keep` runs (prune_runs) and gives
// the number of run folders removed. Report and Binding folders reached through a link are left
// alone, so pruning never removes anything outside the target folder; folders that can't be
// listed are skipped. Never fails.
std::uint64_t prune_target_runs(const std::filesystem::path& target_folder, std::uint64_t keep);

}  // namespace kiv
