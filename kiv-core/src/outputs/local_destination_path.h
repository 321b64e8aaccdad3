#pragma once
// Where a `local` delivery may write: inside its base folder (the project folder, or the
// profile's `root`), never at an absolute path or up out of it with `..`. The run holds every
// file to this rule and `validate` the paths it can read without a run, so the two agree.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

// The project folder, or the `root` of the destination's settings below it.
std::filesystem::path local_base(const std::filesystem::path& project_folder,
                                 const nlohmann::ordered_json& settings);

// The file a delivery to `path` writes; none when the path is empty, absolute or leads outside
// the base folder, which a path rendered from vars must not be able to do.
std::optional<std::filesystem::path> local_target(const std::filesystem::path& base, const std::string& path);

// Why `path` is refused, for destination `profile`.
std::string local_path_refused(const std::string& path, const std::filesystem::path& base,
                               const std::string& profile);

}  // namespace kiv
