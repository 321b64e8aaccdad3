/*
 * Walks a Binding's run folders and deletes the spool left in each, carrying on when one can't be
 * removed.
 */
#include "kiv-core/src/runs/spool_removal.h"

#include <system_error>

#include "kiv-core/src/runs/run_folders.h"

namespace kiv {

namespace fs = std::filesystem;

void remove_ended_spools(const fs::path& binding_folder) {
    const fs::path runs = binding_folder / "runs";
    if (!is_real_folder(runs)) return;
    for (const std::string& run : list_runs(binding_folder)) {
        const fs::path run_folder = runs / run;
        const fs::path spool = run_folder / spool_folder_name;
        // The run folder is checked too, because a spool reached through a linked one would lie
        // elsewhere.
        if (!is_real_folder(run_folder) || !is_real_folder(spool)) continue;
        std::error_code ignored;
        fs::remove_all(spool, ignored);
    }
}

}  // namespace kiv
