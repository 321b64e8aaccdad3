#pragma once
// Which folder the generated files of a project go to, and where that choice came from: the
// `--target-path` flag, the KIV_TARGET_PATH variable, `target_path` in kiv_project.yml, or the
// default `target` folder of the project. Folders that would mix generated files with the
// project's sources are refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/target/target_paths.h"
#include "lib/base/result.h"

namespace kiv {

// In order of precedence.
enum class TargetPathSource : std::uint8_t { flag, environment, project_setting, default_path };

// "--target-path", "KIV_TARGET_PATH", "`target_path` in kiv_project.yml", "the default target path".
std::string_view target_path_source_text(TargetPathSource source);

struct ResolvedTarget {
    std::filesystem::path path;
    TargetPathSource source = TargetPathSource::default_path;

    bool operator==(const ResolvedTarget&) const = default;
};

// The folders of a project that hold its sources, in the order they are checked.
inline constexpr std::string_view reserved_project_folders[] = {"reports", "macros", "lookups", "kiv_deps"};

// Chooses the flag text, else a non-empty KIV_TARGET_PATH, else the setting text; none of them
// gives `<project>/target` as it stands. A chosen text is expanded (a leading `~`), joined to the
// project folder when relative and normalised. Refusals read "{source}: target path `{text}`
// {reason}" with the text as the user wrote it.
base::Result<ResolvedTarget> resolve_target_path(const std::filesystem::path& project_folder,
                                                 const std::optional<std::string>& flag_text,
                                                 const std::optional<std::string>& setting_text);
// The same for a project folder already made canonical.
base::Result<ResolvedTarget> resolve_target_path(const ResolvedFolder& project_folder,
                                                 const std::optional<std::string>& flag_text,
                                                 const std::optional<std::string>& setting_text);

}  // namespace kiv
