#include "kiv-core/src/runs/prune.h"

#include <system_error>

#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_id.h"
#include "lib/os/atomic_write.h"
#include "lib/os/process.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// ".{run id}.{pid}.{code}.tmp", the name a run folder has while it is being removed; the pid of
// the pruning process, when the name is one.
std::optional<std::uint64_t> pruning_process(std::string_view name) {
    auto parts = os::parse_unique_temp_name(name, "tmp");
    if (!parts || !is_run_id(parts->file_name)) return std::nullopt;
    return parts->pid;
}

// Leftovers of prunings whose process died part-way.
void remove_abandoned_removals(const fs::path& runs) {
    std::vector<fs::path> abandoned;
    std::error_code error;
    for (fs::directory_iterator entry(runs, error), end; !error && entry != end; entry.increment(error)) {
        auto pid = pruning_process(entry_name_text(entry->path().filename()));
        if (!pid || os::process_running(*pid) || !is_real_folder(entry->path())) continue;
        abandoned.push_back(entry->path());
    }
    for (const fs::path& path : abandoned) fs::remove_all(path, error);
}

bool remove_run_folder(const fs::path& runs, const std::string& name) {
    fs::path folder = runs / name;
    if (!is_real_folder(folder)) return false;
    fs::path removing = runs / os::atomic_temp_name(name);
    std::error_code error;
    fs::rename(folder, removing, error);
    if (error) return false;
    fs::remove_all(removing, error);
    if (!error) return true;
    // Whatever is left goes back under its name, to be tried again by a later pruning.
    std::error_code ignored;
    fs::rename(removing, folder, ignored);
    return false;
}

}  // namespace

std::vector<std::string> prune_runs(const fs::path& binding_folder, std::uint64_t keep) {
    std::vector<std::string> removed;
    fs::path runs = binding_folder / "runs";
    // A `runs` that is a link leads outside the Binding folder: nothing there is pruned.
    if (!is_real_folder(runs)) return removed;
    remove_abandoned_removals(runs);
    std::optional<std::string> current = read_current_run(binding_folder);
    std::vector<std::string> names = list_runs(binding_folder);
    if (names.size() <= keep) return removed;
    std::size_t considered = names.size() - static_cast<std::size_t>(keep);
    for (std::size_t i = 0; i < considered; ++i) {
        const std::string& name = names[i];
        if (name == current || !is_run_id(name)) continue;
        if (remove_run_folder(runs, name)) removed.push_back(name);
    }
    return removed;
}

}  // namespace kiv
