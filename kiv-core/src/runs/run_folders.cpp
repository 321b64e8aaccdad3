/*
 * Builds the paths of a Binding's run storage, lists its runs, and reads and replaces the
 * `current` file. Paths grow from run_root through binding_folder to runs_dir, and report and Set
 * names are checked before they are joined. Readers turn failures into none or a shorter list,
 * while path building and writing return their errors.
 */
#include "kiv-core/src/runs/run_folders.h"

#include <algorithm>
#include <system_error>

#include "kiv-core/src/runs/folder_name.h"
#include "kiv-core/src/target/early_project_reads.h"
#include "kiv-core/src/target/target_folder.h"
#include "lib/os/file_name.h"
#include "lib/os/read_file.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {}  // namespace

base::Result<fs::path> run_root(const fs::path& project_folder, const std::optional<std::string>& target_flag,
                                std::string_view report) {
    // Comes before the target is resolved, so a bad report name is the error returned even when
    // the target can't be resolved either.
    if (auto checked = check_folder_name("report name", report); !checked)
        return std::unexpected(checked.error());
    auto target = resolve_target_path(project_folder, target_flag, read_project_target_path(project_folder));
    if (!target) return std::unexpected(target.error());
    return target->path / "run" / report;
}

base::Result<fs::path> run_root_for_binding(const fs::path& project_folder,
                                            const std::optional<std::string>& target_flag,
                                            std::string_view report,
                                            const std::optional<std::string>& binding) {
    // The Binding name is only checked here; the returned path still ends at the report folder.
    if (binding) {
        if (auto checked = check_folder_name("Binding name", *binding); !checked)
            return std::unexpected(checked.error());
    }
    return run_root(project_folder, target_flag, report);
}

base::Result<fs::path> binding_folder(const fs::path& report_folder, const std::optional<std::string>& set) {
    if (!set) return report_folder / default_binding_name;
    if (auto checked = check_folder_name("Set name", *set); !checked) return std::unexpected(checked.error());
    return report_folder / *set;
}

// Joins without any check, and an absolute `run_id` would replace the whole path, so text read
// from a file must be checked first, as read_current_run does.
fs::path runs_dir(const fs::path& binding_folder, std::string_view run_id) {
    return binding_folder / "runs" / run_id;
}

std::optional<std::string> read_current_run(const fs::path& binding_folder) {
    auto content = os::read_whole_file(binding_folder / "current");
    if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
    std::string id(text::trim_white_space(*content));
    // A damaged `current` must never point outside `runs/`.
    if (id.empty() || os::file_name_problem(id)) return std::nullopt;
    // A `current` that outlived its run folder reads as none. The name need not have the form of a
    // run identifier; an existing folder is enough.
    std::error_code error;
    if (!fs::is_directory(runs_dir(binding_folder, id), error)) return std::nullopt;
    return id;
}

std::optional<fs::path> run_dir(const fs::path& binding_folder) {
    auto id = read_current_run(binding_folder);
    if (!id) return std::nullopt;
    return runs_dir(binding_folder, *id);
}

std::expected<void, os::IoError> write_current_run(const fs::path& binding_folder, std::string_view run_id) {
    std::string text(run_id);
    // read_current_run trims this newline off again.
    text += '\n';
    return os::write_atomic(binding_folder / "current", text);
}

// The text may differ from the real name when bytes were replaced, so file operations should use
// the entry's own path.
std::string entry_name_text(const fs::path& name) { return text::to_utf8_lossy(name.native()); }

bool is_temporary_name(std::string_view name) { return name.starts_with('.') && name.ends_with(".tmp"); }

bool is_real_folder(const fs::path& path) {
    std::error_code error;
    // A missing or unreadable path has another type and so gives false.
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

std::vector<std::string> list_runs(const fs::path& binding_folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(binding_folder / "runs", error), end; !error && entry != end;
         entry.increment(error)) {
        // Kept apart from `error`, which ends the loop: an entry that can't be examined is skipped
        // and the listing goes on.
        std::error_code entry_error;
        if (!entry->is_directory(entry_error) || entry_error) continue;
        std::string name = entry_name_text(entry->path().filename());
        if (is_temporary_name(name)) continue;
        names.push_back(std::move(name));
    }
    // Run identifiers begin with their UTC time, as in 20240102T030405Z, so byte order is oldest
    // first. prune_runs removes from the front and binding_history reverses the list; both depend
    // on this order.
    std::stable_sort(names.begin(), names.end());
    return names;
}

}  // namespace kiv
