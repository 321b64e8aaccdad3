#include "kiv-protocol/src/install/plugin_folder_scan.h"

namespace kiv {

std::vector<std::filesystem::directory_entry> PluginFolderScan::entries(std::uint64_t& generation) {
    {
        std::lock_guard hold(lock_);
        generation = generation_;
        if (entries_) return *entries_;
    }
    auto listed = plugin_folder_entries(folder_);
    std::lock_guard hold(lock_);
    if (generation == generation_ && !entries_) entries_ = listed;
    return listed;
}

std::vector<InstalledPlugin> PluginFolderScan::executables(std::string_view package_name) {
    {
        std::lock_guard hold(lock_);
        if (auto found = scanned_.find(package_name); found != scanned_.end()) return found->second;
    }
    // Asking a package executable starts it: not under the lock. Two threads may scan one name at
    // once; the first answer stored is the one kept.
    std::uint64_t generation = 0;
    auto scanned = scan_plugin_entries(entries(generation), package_name);
    std::lock_guard hold(lock_);
    if (generation != generation_) return scanned;
    return scanned_.try_emplace(std::string(package_name), std::move(scanned)).first->second;
}

void PluginFolderScan::forget() {
    std::lock_guard hold(lock_);
    ++generation_;
    entries_.reset();
    scanned_.clear();
}

}  // namespace kiv
