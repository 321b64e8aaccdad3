/*
 * Applies `keep` to each Binding folder separately, not to the target as a whole, and adds up the
 * removals.
 */
#include "kiv-core/src/runs/prune_target.h"

#include "kiv-core/src/runs/binding_folders.h"
#include "kiv-core/src/runs/prune.h"

namespace kiv {

std::uint64_t prune_target_runs(const std::filesystem::path& target_folder, std::uint64_t keep) {
    std::uint64_t removed = 0;
    for (const auto& binding : target_binding_folders(target_folder))
        removed += prune_runs(binding, keep).size();
    return removed;
}

}  // namespace kiv
