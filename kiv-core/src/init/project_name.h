#pragma once
// The project name that a starter project takes from its folder.

#include <filesystem>
#include <string>

namespace kiv {

// The folder's last component (a trailing separator and `.` components ignored) with ASCII
// letters lower-cased, digits kept and every other character (a byte that isn't UTF-8 included)
// made one `_`; "my_reports" when the path has no last component (`.`, `/`, `..`).
std::string project_name_from_dir(const std::filesystem::path& folder);

}  // namespace kiv
