#pragma once
// The one walk of a project folder per load, and the path lists it fills.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

// A YAML file of the project: its full path and its label, the relative path that findings name.
struct WalkedFile {
    std::filesystem::path path;
    std::string label;
};

// Relative paths are below the project folder with "/" separators.
struct ProjectWalk {
    std::vector<WalkedFile> yaml_files;
    std::vector<std::string> report_sql_files;
    std::vector<std::string> macro_files;
    std::vector<std::string> lookup_files;
    std::vector<std::vector<std::string>> report_folders;  // components below reports/
    std::vector<std::string> project_files;
};

// Whether the walk looks at (or into) the entry at `relative` (components below the project
// folder): hidden entries, the target folder and the root's `logs`, `kiv_deps` and `target` are
// skipped.
bool project_walk_filter(const std::vector<std::string>& relative,
                         const std::optional<std::filesystem::path>& relative_target);

// Walks the project folder without following links, the entries of each folder in byte order of
// their names, depth first. An entry that cannot be read is reported as an `io-error` warning.
ProjectWalk walk_project(const std::filesystem::path& project_folder,
                         const std::optional<std::filesystem::path>& relative_target,
                         Diagnostics& diagnostics);

}  // namespace kiv
