#pragma once
// Placing an installed package version into a second plugin folder, by hard links where the file
// system allows, so that the per-user folder and every project share one copy of an executable.

#include <filesystem>

#include "lib/base/result.h"

namespace kiv {

// Creates the destination's folders, replaces any existing destination, then links or copies.
base::Result<void> link_or_copy_file(const std::filesystem::path& source,
                                     const std::filesystem::path& destination);

// The executable that the source's plugin.json names, then plugin.json itself.
base::Result<void> copy_plugin_package(const std::filesystem::path& source_folder,
                                       const std::filesystem::path& destination_folder);

}  // namespace kiv
