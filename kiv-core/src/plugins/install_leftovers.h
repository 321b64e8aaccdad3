#pragma once
// What a plugin install leaves in a version folder while it works, and what an install killed
// part-way left there for good unless the next install into that folder removes it.

#include <filesystem>

namespace kiv {

// `<version folder>/.download-<pid>`: the executable being written, before its rename.
std::filesystem::path download_temp_path(const std::filesystem::path& version_folder);

// Removes the files that installs whose process is gone left in the version folder: their
// `.download-<pid>` and the temporary files of `plugin.json` (".plugin.json.<pid>.<code>.tmp").
void remove_abandoned_install_files(const std::filesystem::path& version_folder);

}  // namespace kiv
