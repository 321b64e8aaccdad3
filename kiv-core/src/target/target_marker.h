#pragma once
// The marker file `.kiv_target` that tells a folder the system created for its generated files,
// so that `kiv clean` deletes only such folders.

#include <expected>
#include <filesystem>
#include <string_view>

#include "lib/os/atomic_write.h"

namespace kiv {

inline constexpr std::string_view target_marker_name = ".kiv_target";
inline constexpr std::string_view target_marker_text =
    "KIV writes its generated files here; `kiv clean` may delete this folder.\n";

// Makes sure the folder exists; writes the marker only when this call creates the folder, so a
// folder that existed before the system first used it is never marked.
std::expected<void, os::IoError> write_target_marker(const std::filesystem::path& folder);

}  // namespace kiv
