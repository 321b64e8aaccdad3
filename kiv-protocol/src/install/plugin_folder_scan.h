#pragma once
// A plugin folder as one command sees it: listed once, and each package name's executables
// scanned the first time they are asked for, so that the command's plugin steps and its run look
// the folder up once. What the command installs into the folder is seen after forget().

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-protocol/src/install/plugin_scan.h"

namespace kiv {

class PluginFolderScan {
  public:
    explicit PluginFolderScan(std::filesystem::path folder) : folder_(std::move(folder)) {}
    PluginFolderScan(const PluginFolderScan&) = delete;
    PluginFolderScan& operator=(const PluginFolderScan&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // What scan_plugin_executables gives for the package name. Safe on several threads; no lock
    // is held while an executable is asked what it provides.
    std::vector<InstalledPlugin> executables(std::string_view package_name);
    // Drops what was scanned: the next question lists the folder again.
    void forget();

  private:
    std::vector<std::filesystem::directory_entry> entries(std::uint64_t& generation);

    std::filesystem::path folder_;
    std::mutex lock_;
    std::uint64_t generation_ = 0;  // counts forget(): what was scanned before one isn't kept
    std::optional<std::vector<std::filesystem::directory_entry>> entries_;
    std::map<std::string, std::vector<InstalledPlugin>, std::less<>> scanned_;
};

}  // namespace kiv
