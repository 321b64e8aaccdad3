/*
 * Looks through the lock files of a target's Binding folders and refuses at the first whose run
 * may still be going on. The refusal names the run and the command that would remove its lock.
 */
#include "kiv-core/src/runs/target_in_use.h"

#include <fmt/format.h>

#include "kiv-core/src/runs/binding_folders.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_lock.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The report and the Set as run-in-progress names them, from the Binding folder's path, and the
// command that removes the lock.
struct BindingNames {
    std::string label;
    std::string unlock;
};

// The names come from the last two parts of the path: `sales/emea` gives "sales (Set emea)" and
// `kiv unlock sales --binding emea`. The default Binding has no Set to name, so both texts leave
// it out.
BindingNames binding_names(const fs::path& binding_folder) {
    const std::string report = entry_name_text(binding_folder.parent_path().filename());
    const std::string set = entry_name_text(binding_folder.filename());
    if (set == default_binding_name) return {report, fmt::format("kiv unlock {}", report)};
    return {fmt::format("{} (Set {})", report, set), fmt::format("kiv unlock {} --binding {}", report, set)};
}

}  // namespace

base::Result<void> check_no_run_in(const ResolvedTarget& target) {
    for (const fs::path& binding : target_binding_folders(target.path)) {
        const std::optional<Holder> holder = read_lock_holder(binding);
        // read_lock_holder gives nothing for a missing or unreadable lock, so neither one blocks
        // the deletion.
        if (!holder || !holder_may_be_running(*holder)) continue;
        const BindingNames names = binding_names(binding);
        return base::fail(
            fmt::format("refusing to delete {} (from {}): {} is running ({}); nothing was removed. Wait for "
                        "it to end, or "
                        "if it's gone, `{}`",
                        target.path.string(), target_path_source_text(target.source), names.label,
                        describe_lock_holder(*holder), names.unlock));
    }
    return {};
}

}  // namespace kiv
