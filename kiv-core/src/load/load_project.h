#pragma once
// Loading a project folder into the one `Project` a command works on, with every finding.

#include <filesystem>
#include <optional>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/load/load_options.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

class LoaderServices;
struct LoadContext;

struct LoadResult {
    std::optional<Project> project;  // none when the load stopped
    Diagnostics diagnostics;
};

// Only a missing or unreadable kiv_project.yml, a bad `name` and an unusable target folder stop
// the load; every other problem is a finding and the load goes on.
LoadResult load_project_with_target(const std::filesystem::path& project_folder, LoadOptions options);
LoadResult load_project_with_target(const std::filesystem::path& project_folder, LoadOptions options,
                                    const LoaderServices& services);

// Runs the steps of a load on the context; none when the load stopped.
std::optional<Project> load_project(LoadContext& context, const LoaderServices& services);

}  // namespace kiv
