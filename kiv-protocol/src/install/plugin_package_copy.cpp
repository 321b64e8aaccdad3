/*
 * Shares an installed package version with another folder by hard link where one can be made, and
 * by copying the bytes otherwise. The package copy reads the source's manifest to learn which
 * executable to place, and each step ends the work at its first failure.
 */
#include "kiv-protocol/src/install/plugin_package_copy.h"

#include <fmt/format.h>

#include "kiv-protocol/src/install/plugin_manifest.h"

namespace kiv {

namespace fs = std::filesystem;

base::Result<void> link_or_copy_file(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    auto folder = destination.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, error);
        if (error) return base::fail(fmt::format("can't create {}: {}", folder.string(), error.message()));
    }
    // Copying a file onto itself (one plugin folder for both sides) must not delete it.
    if (fs::equivalent(source, destination, error)) return {};
    // A link to the old file would otherwise keep serving the old content.
    fs::remove(destination, error);
    fs::create_hard_link(source, destination, error);
    if (!error) return {};
    // Reuses `error`, so a refused link, as between two file systems, is forgotten and only a
    // failed copy is reported.
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error)
        return base::fail(
            fmt::format("can't copy {} to {}: {}", source.string(), destination.string(), error.message()));
    return {};
}

base::Result<void> copy_plugin_package(const fs::path& source_folder, const fs::path& destination_folder) {
    auto manifest = read_plugin_manifest(source_folder);
    if (!manifest)
        return base::fail(fmt::format("{} has no {}", source_folder.string(), plugin_manifest_file_name));
    auto executable =
        link_or_copy_file(source_folder / manifest->executable, destination_folder / manifest->executable);
    if (!executable) return executable;
    // The manifest goes last, so a failed executable never gets a new plugin.json beside it that
    // names it.
    return link_or_copy_file(source_folder / plugin_manifest_file_name,
                             destination_folder / plugin_manifest_file_name);
}

}  // namespace kiv
