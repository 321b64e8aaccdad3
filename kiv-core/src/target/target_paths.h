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

// A folder with its absolute_path, worked out once, so that the paths written below it are
// resolved from there: only the names below it are looked at on the disk, each folder a command
// works in being made canonical once. An empty `real` stands for a folder not worked out: every
// path is then resolved whole.
struct ResolvedFolder {
    std::filesystem::path folder;  // as written
    std::filesystem::path real;    // absolute_path(folder)
};

ResolvedFolder resolve_folder(const std::filesystem::path& folder);

// What absolute_path(path) gives, for a path written below `base.folder` or `base.real`; any
// other path is resolved whole.
std::filesystem::path absolute_path(const ResolvedFolder& base, const std::filesystem::path& path);

// The same as path_inside(base.folder, path), the base resolved once.
std::optional<std::filesystem::path> path_inside(const ResolvedFolder& base,
                                                 const std::filesystem::path& path);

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
