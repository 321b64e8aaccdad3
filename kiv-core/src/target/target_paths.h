#pragma once
// Path helpers that compare folders: lexical normalisation, the real absolute form of a path that
// may not exist yet, and whether one path lies inside another.

#include <filesystem>
#include <optional>

namespace kiv {

// `.` and `..` resolved without touching the disk. A `..` removes the name before it; one that
// has no name before it (at the start of a relative path, after a root, after another `..`) stays.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// Absolute against the current folder, normalised, and resolved through links for the longest
// part that exists, with the missing rest appended as written. Never fails: it falls back to the
// normalised path.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// Component by component, names compared exactly (case-sensitive here).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The part of `path` below `base` (empty when they are the same folder), both made absolute
// with absolute_path first; none when `path` is not inside `base`.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& base,
                                                 const std::filesystem::path& path);

// The first folder on the way from `base` down to `path` (which need not exist yet) that a link
// takes out of `base`, as written; none when every step stays inside. Links that stay inside
// are followed. A path not written below `base` is itself the answer when it leads outside.
std::optional<std::filesystem::path> link_out_of(const std::filesystem::path& base,
                                                 const std::filesystem::path& path);

// The same as path_inside, for paths already absolute and normalised.
std::optional<std::filesystem::path> lexical_path_inside(const std::filesystem::path& base,
                                                         const std::filesystem::path& path);

// The same by the names alone, links not followed: `.` and `..` resolved, and a relative path
// taken against the current folder where the other is absolute or it climbs above that folder.
std::optional<std::filesystem::path> written_path_inside(const std::filesystem::path& base,
                                                         const std::filesystem::path& path);

}  // namespace kiv
