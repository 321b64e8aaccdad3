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
    if (auto written =
            os::write_atomic(lock.lock_path(), holder_text(*holder), os::FileMode::regular, lock_durability);
        !written)
        return written;
    lock.renamed(new_id);
    return {};
}

// The identifier this run takes: its own, unless a run folder of the same second sorts at or
// after it, then the one after the greatest of those. None when that second has no identifier left.
std::optional<std::string> run_id_to_take(const fs::path& binding_folder, const std::string& id) {
    std::string latest = id;
    bool raise = false;
    for (const std::string& name : list_runs(binding_folder)) {
        if (name.size() != run_id_size || !is_run_id(name) || !name.starts_with(id.substr(0, 17))) continue;
        if (name >= latest) {
            latest = name;
            raise = true;
        }
    }
    return raise ? next_run_id(latest) : latest;
}

}  // namespace

std::expected<fs::path, os::IoError> create_run_folder(RunLock& lock, RunInstant start) {
    fs::path binding_folder = lock.lock_path().parent_path();
    std::error_code error;
    fs::create_directories(binding_folder / "runs", error);
    if (error) return std::unexpected(os::io_error(error));
    std::optional<std::string> id = run_id_to_take(binding_folder, lock.run_id());
    while (id) {
        if (*id != lock.run_id()) {
            if (auto renamed = rename_lock_holder(lock, *id); !renamed)
                return std::unexpected(renamed.error());
        }
        fs::path folder = runs_dir(binding_folder, *id);
        if (fs::create_directory(folder, error)) return folder;
        if (error && error != std::errc::file_exists) return std::unexpected(os::io_error(error));
        // Something holds the name: a file, a link, a folder the listing passed over.
        id = next_run_id(*id);
    }
    return std::unexpected(os::IoError{
        std::make_error_code(std::errc::resource_unavailable_try_again),
        "every run identifier of " + dates::timestamp_seconds(start) + " is taken; run again in a second"});
}

}  // namespace kiv
