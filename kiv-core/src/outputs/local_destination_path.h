#pragma once
// Where a `local` delivery may write: inside its base folder (the project folder, or the
// profile's `root`), never at an absolute path, up out of it with `..` or through a link out of
// it, and its temporary file likewise. The run holds every file to this rule and `validate` the
// paths it can read without a run, so the two agree.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/target/target_paths.h"

namespace kiv {

// The project folder, or the `root` of the destination's settings below it.
ResolvedFolder local_base(const ResolvedFolder& project_folder, const nlohmann::ordered_json& settings);

// The file a delivery to `path` writes; none when the path is empty, absolute or leads outside
// the base folder, which a path rendered from vars must not be able to do. Folders on the way
// may be links that stay inside the base; a link at the file's own name is the file's place,
// not where it leads.
std::optional<std::filesystem::path> local_target(const ResolvedFolder& base, const std::string& path);

// Whether the folder where a delivery to `target` puts its temporary file, as `temp_dir` names
// it (absolute, or taken from the target's folder), lies inside the base folder, links followed.
bool local_temp_dir_inside(const ResolvedFolder& base, const std::filesystem::path& target,
                           const std::string& temp_dir);

// Why `path` is refused, for destination `profile`.
std::string local_path_refused(const std::string& path, const std::filesystem::path& base,
                               const std::string& profile);

// Why `temp_dir` is refused, for destination `profile`.
std::string local_temp_dir_refused(const std::string& temp_dir, const std::filesystem::path& base,
                                   const std::string& profile);

}  // namespace kiv
