#pragma once
// Where a Binding keeps its runs: `<target>/run/<report>/<set or default>/` holds one folder per
// run under `runs/`, the text file `current` naming the run whose files are the latest, and the
// run lock. Reading never fails: anything unreadable reads as none or as an empty list.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/os/atomic_write.h"

namespace kiv {

// The folder name of a Binding without a Set.
inline constexpr std::string_view default_binding_name = "default";

// `<target>/run/<report>`, the target folder resolved from the flag and the project's
// `target_path`; fails with the resolution's text, or when the report name can't be a folder.
// Nothing is created.
base::Result<std::filesystem::path> run_root(const std::filesystem::path& project_folder,
                                             const std::optional<std::string>& target_flag,
                                             std::string_view report);

// run_root for a command that names a Binding folder on its command line: the name is checked
// first, so that no path is built from a name that could reach outside the report folder.
base::Result<std::filesystem::path> run_root_for_binding(const std::filesystem::path& project_folder,
                                                         const std::optional<std::string>& target_flag,
                                                         std::string_view report,
                                                         const std::optional<std::string>& binding);

// `<report folder>/<set or default>`; fails when the Set name can't be a folder.
base::Result<std::filesystem::path> binding_folder(const std::filesystem::path& report_folder,
                                                   const std::optional<std::string>& set);

// `<binding folder>/runs/<run id>`; the folder need not exist.
std::filesystem::path runs_dir(const std::filesystem::path& binding_folder, std::string_view run_id);

// The identifier in `current`, trimmed, when its run folder exists (links followed).
std::optional<std::string> read_current_run(const std::filesystem::path& binding_folder);

// The current run's folder.
std::optional<std::filesystem::path> run_dir(const std::filesystem::path& binding_folder);

// Replaces `current` whole, so readers see the old or the new identifier.
std::expected<void, os::IoError> write_current_run(const std::filesystem::path& binding_folder,
                                                   std::string_view run_id);

// The names of the folders under `runs/` (links followed) in ascending byte order; hidden
// temporary entries (".*.tmp") are left out.
std::vector<std::string> list_runs(const std::filesystem::path& binding_folder);

// A folder entry's name as text; bytes that aren't UTF-8 become the replacement character.
std::string entry_name_text(const std::filesystem::path& name);

// Whether a name is one of the hidden temporary entries that writers leave while they work.
bool is_temporary_name(std::string_view name);

// Whether the path is a folder itself, not a link to one.
bool is_real_folder(const std::filesystem::path& path);

}  // namespace kiv
