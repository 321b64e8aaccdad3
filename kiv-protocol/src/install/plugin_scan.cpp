#include "kiv-protocol/src/install/plugin_scan.h"

#include <algorithm>

#include "kiv-protocol/src/install/plugin_manifest.h"
#include "kiv-protocol/src/install/plugin_provides.h"
#include "lib/semver/order.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Readable metadata (through links) that is not a folder's.
bool is_file(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The name part of a loose package or single-plugin executable; none for other names.
std::optional<std::string> loose_executable_name(const std::string& file_name) {
    if (auto package = parse_package_executable_name(file_name)) return package;
    if (auto id = parse_kind_executable_name(file_name)) return id->name;
    return std::nullopt;
}

bool passes(std::string_view name, std::optional<std::string_view> filter) {
    return !filter || name == *filter;
}

void append_loose_executables(const std::vector<fs::directory_entry>& entries,
                              std::optional<std::string_view> filter, std::vector<InstalledPlugin>& found) {
    for (const auto& entry : entries) {
        auto name = loose_executable_name(entry.path().filename().string());
        if (!name || !passes(*name, filter) || !is_file(entry.path())) continue;
        // One that can't be asked is still listed, so that it can be named and removed.
        auto provides = ask_plugin_provides(entry.path());
        found.push_back(
            {std::move(*name), entry.path(), provides.value_or(std::vector<PluginId>{}), std::nullopt});
    }
}

std::optional<InstalledPlugin> installed_version(const std::string& package, const fs::path& version_folder) {
    auto version = semver::parse_version(version_folder.filename().string());
    if (!version) return std::nullopt;
    auto manifest = read_plugin_manifest(version_folder);
    if (!manifest) return std::nullopt;
    fs::path executable = version_folder / manifest->executable;
    if (!is_file(executable)) return std::nullopt;
    return InstalledPlugin{package, std::move(executable), std::move(manifest->provides),
                           std::move(*version)};
}

void append_package_versions(const fs::path& package_folder, std::vector<InstalledPlugin>& found) {
    std::string package = package_folder.filename().string();
    std::vector<InstalledPlugin> versions;
    for (const auto& entry : plugin_folder_entries(package_folder)) {
        if (auto installed = installed_version(package, entry.path()))
            versions.push_back(std::move(*installed));
    }
    std::sort(versions.begin(), versions.end(), [](const InstalledPlugin& a, const InstalledPlugin& b) {
        return semver::compare_versions(*a.version, *b.version) < 0;
    });
    std::move(versions.begin(), versions.end(), std::back_inserter(found));
}

}  // namespace

// Listing reads names only, so an entry whose metadata can't be read is skipped by the checks of
// the scan; a failed read of the folder itself leaves the system's position where it was, so the
// entries read before it are all there is.
std::vector<fs::directory_entry> plugin_folder_entries(const fs::path& plugin_folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator it(plugin_folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

std::vector<InstalledPlugin> scan_plugin_executables(const fs::path& plugin_folder,
                                                     std::optional<std::string_view> package_name) {
    return scan_plugin_entries(plugin_folder_entries(plugin_folder), package_name);
}

std::vector<InstalledPlugin> scan_plugin_entries(const std::vector<fs::directory_entry>& entries,
                                                 std::optional<std::string_view> package_name) {
    std::vector<InstalledPlugin> found;
    append_loose_executables(entries, package_name, found);
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (!is_plugin_name(name) || !passes(name, package_name) || !is_folder(entry.path())) continue;
        append_package_versions(entry.path(), found);
    }
    return found;
}

std::vector<InstalledPlugin> scan_plugin_folder(const fs::path& plugin_folder) {
    return scan_plugin_executables(plugin_folder, std::nullopt);
}

}  // namespace kiv
