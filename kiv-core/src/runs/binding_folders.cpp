/*
 * Finds Binding folders by walking two levels, reports and then their Bindings, and sorting each
 * level.
 */
#include "kiv-core/src/runs/binding_folders.h"

#include <algorithm>
#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The folders directly in `folder` that are folders themselves, not links to one.
std::vector<fs::path> real_subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    // An error while moving on ends the loop and keeps what was found so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code entry_error;
        // symlink_status looks at the entry itself, so a link to a folder has the type of a link
        // and is passed over.
        if (entry->symlink_status(entry_error).type() == fs::file_type::directory && !entry_error)
            found.push_back(entry->path());
    }
    std::ranges::sort(found);
    return found;
}

}  // namespace

std::vector<fs::path> target_binding_folders(const fs::path& target_folder) {
    std::vector<fs::path> bindings;
    std::error_code error;
    const fs::path run_folder = target_folder / "run";
    // A missing `run`, or one that is a link, gives an empty list.
    if (fs::symlink_status(run_folder, error).type() != fs::file_type::directory) return bindings;
    for (const fs::path& report : real_subfolders(run_folder))
        for (fs::path& binding : real_subfolders(report)) bindings.push_back(std::move(binding));
    return bindings;
}

}  // namespace kiv
