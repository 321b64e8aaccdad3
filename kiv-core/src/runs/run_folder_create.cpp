#include "kiv-core/src/runs/run_folder_create.h"

#include <system_error>

#include "kiv-core/src/runs/run_folders.h"
#include "lib/os/folder_lock.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The lock file is replaced whole, under the folder lock, and only while it names this run.
std::expected<void, os::IoError> rename_lock_holder(RunLock& lock, const std::string& new_id) {
    auto guard = os::lock_folder(lock.lock_path().parent_path());
    auto holder = read_lock_holder(lock.lock_path().parent_path());
    if (!holder || holder->run_id != lock.run_id()) {
        return std::unexpected(os::IoError{std::make_error_code(std::errc::operation_not_permitted),
                                           "the run lock no longer names run " + lock.run_id()});
    }
    holder->run_id = new_id;
    if (auto written = os::write_atomic(lock.lock_path(), holder_text(*holder)); !written) return written;
    lock.renamed(new_id);
    return {};
}

}  // namespace

std::expected<fs::path, os::IoError> create_run_folder(RunLock& lock, RunInstant start) {
    fs::path binding_folder = lock.lock_path().parent_path();
    std::error_code error;
    fs::create_directories(binding_folder / "runs", error);
    if (error) return std::unexpected(os::io_error(error));
    while (true) {
        fs::path folder = runs_dir(binding_folder, lock.run_id());
        if (fs::create_directory(folder, error)) return folder;
        if (error && error != std::errc::file_exists) return std::unexpected(os::io_error(error));
        if (auto renamed = rename_lock_holder(lock, new_run_id(start)); !renamed)
            return std::unexpected(renamed.error());
    }
}

}  // namespace kiv
