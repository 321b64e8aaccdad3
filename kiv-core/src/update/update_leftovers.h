#pragma once
// The new executable that `kiv system update` writes beside the running one before the swap, and
// what an update killed part-way left there for good unless the next update removes it.

#include <filesystem>

namespace kiv {

// `<folder>/.kiv-update-<pid>.tmp`
std::filesystem::path update_temp_path(const std::filesystem::path& folder);

// Removes the `.kiv-update-<pid>.tmp` files, and the receipt's temporary files, of updates whose
// process is gone.
void remove_abandoned_update_files(const std::filesystem::path& folder);

}  // namespace kiv
