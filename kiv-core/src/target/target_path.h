#pragma once
// Which folder a project's generated files go to, and the path comparisons that keep it apart
// from the project's own files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// In order of precedence.
enum class TargetPathSource : std::uint8_t { flag, environment, project_setting, default_path };

// "--target-path", "KIV_TARGET_PATH", "`target_path` in kiv_project.yml", "the default target path".
std::string_view target_path_source_text(TargetPathSource source);

struct ResolvedTargetPath {
    std::filesystem::path path;
    TargetPathSource source = TargetPathSource::default_path;
};

// The flag, else KIV_TARGET_PATH (when set and not empty), else the project's `target_path`:
// expanded (`~`), joined to the project folder when relative, normalised and checked; with none
// given, <project>/target as it stands. The error is "{source}: target path `{as written}`
// {reason}".
std::expected<ResolvedTargetPath, std::string> resolve_target_path(
    const std::filesystem::path& project_folder, const std::optional<std::string>& flag,
    const std::optional<std::string>& setting);

// `.` and `..` resolved by the text alone; a `..` with nothing left to remove stays.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Absolute, normalised, and with its longest existing part resolved to the real path (links
// followed). Never fails.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// The part of `path` below `base` (empty when they are the same folder), both made absolute
// first; none when the path does not lie inside the base.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& base,
                                                 const std::filesystem::path& path);

}  // namespace kiv
