#include "kiv-core/src/runs/prune_target.h"

#include <system_error>
#include <vector>

#include "kiv-core/src/runs/prune.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The folders directly in `folder` that are folders themselves, not links to one.
std::vector<fs::path> real_subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code entry_error;
        if (entry->symlink_status(entry_error).type() == fs::file_type::directory && !entry_error)
            found.push_back(entry->path());
    }
    return found;
}

}  // namespace

std::uint64_t prune_target_runs(const fs::path& target_folder, std::uint64_t keep) {
    std::uint64_t removed = 0;
    std::error_code error;
    const fs::path run_folder = target_folder / "run";
    if (fs::symlink_status(run_folder, error).type() != fs::file_type::directory) return 0;
    for (const fs::path& report : real_subfolders(run_folder)) {
        for (const fs::path& binding : real_subfolders(report)) removed += prune_runs(binding, keep).size();
    }
    return removed;
}

}  // namespace kiv
