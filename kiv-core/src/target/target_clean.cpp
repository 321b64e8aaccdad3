/*
 * Deletes a target folder in steps that must keep their order: a missing folder ends as absent, a
 * folder other than the default one must hold the marker, and only then does remove_all run.
 */
#include "kiv-core/src/target/target_clean.h"

#include <system_error>

#include <fmt/format.h>

#include "kiv-core/src/target/target_marker.h"
#include "kiv-core/src/target/target_paths.h"

namespace kiv {

namespace fs = std::filesystem;

base::Result<CleanOutcome> clean_target(const fs::path& project_folder, const ResolvedTarget& target) {
    std::error_code error;
    if (fs::status(target.path, error).type() == fs::file_type::not_found || error)
        return CleanOutcome::absent;
    // Compared after both are made absolute, so `out/../target` in the project folder still counts
    // as the default location and needs no marker.
    bool default_location = same_path(absolute_path(target.path), absolute_path(project_folder / "target"));
    if (!default_location && !fs::exists(target.path / target_marker_name, error)) {
        return base::fail(fmt::format(
            "refusing to delete {} (from {}): KIV didn't create it (it has no {} file). Check the path, or "
            "delete the folder yourself",
            target.path.string(), target_path_source_text(target.source), target_marker_name));
    }
    fs::remove_all(target.path, error);
    if (error) return base::fail(fmt::format("can't remove {}: {}", target.path.string(), error.message()));
    return CleanOutcome::removed;
}

}  // namespace kiv
