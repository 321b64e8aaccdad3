#pragma once
// The starter project that `kiv new` and `kiv init` write: eight files with one example report,
// delivered to the chosen destinations.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/result.h"

namespace kiv {

struct StarterDestination {
    std::string plugin;   // the destination plugin's name, which picks the sample options
    std::string profile;  // the destination profile's name
};

struct StarterProject {
    std::string name;
    std::string default_profile;
    std::vector<StarterDestination> destinations;
    std::vector<std::string> plugins;  // package names; a repeated name is written once
};

struct StarterFile {
    std::filesystem::path relative_path;
    std::string text;
};

// The eight files in the order they are written.
std::vector<StarterFile> starter_files(const StarterProject& project);

// Writes the files into the folder, which must be missing or empty ("{} already exists and isn't
// empty"). Names are written into the YAML files as they are, quoted where YAML would read them
// as a number or another type (`2024`, `1e3`, `yes`); a name that would read back as other YAML
// still (holding `: ` or ` #`, starting with a quote or a bracket, a line break, `true`, `null`,
// ...) is refused before anything is written. Gives the paths written; a failure stops at once.
base::Result<std::vector<std::filesystem::path>> write_starter_project(const std::filesystem::path& folder,
                                                                       const StarterProject& project);

}  // namespace kiv
