/*
 * Deletes a lock file only after comparing its present holder with the one the user was shown, all
 * while holding the folder lock.
 */
#include "kiv-core/src/runs/lock_removal.h"

#include <system_error>

#include "kiv-core/src/runs/run_lock.h"
#include "lib/os/folder_lock.h"

namespace kiv {

namespace fs = std::filesystem;

std::expected<LockRemoval, os::IoError> remove_shown_lock(const fs::path& binding_folder,
                                                          const std::optional<Holder>& shown) {
    auto guard = os::lock_folder(binding_folder);
    const fs::path lock_path = lock_file_path(binding_folder);
    std::error_code error;
    // Tested before the comparison, because a missing file has no holder to match and would
    // otherwise be reported as taken anew.
    if (fs::symlink_status(lock_path, error).type() == fs::file_type::not_found) return LockRemoval::removed;
    if (read_lock_holder(binding_folder) != shown) return LockRemoval::taken_anew;
    fs::remove(lock_path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(os::IoError{error, error.message()});
    return LockRemoval::removed;
}

}  // namespace kiv
