/*
 * Walks the project folder depth first with an explicit stack and sorts what it meets into the
 * lists of one `ProjectWalk`. Each entry passes `project_walk_filter` before anything else is done
 * with it; a file then goes to `sort_file`, while a folder is listed at once and pushed, so its
 * contents come before its later siblings. Problems become diagnostics and the walk goes on: an
 * unreadable folder counts as empty, and a refused link enters no list. The walker holds
 * references to its caller's arguments and gives its result away, so it serves for a single run.
 */
#include "kiv-core/src/load/project_walk.h"

#include <algorithm>

#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"
#include "lib/os/list_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

using Entry = os::FolderEntry;

// A folder waiting to be listed: its full path and its components below the project folder.
struct PendingFolder {
    fs::path path;
    std::vector<std::string> relative;
};

std::string relative_text(const std::vector<std::string>& relative) {
    fs::path path;
    for (const std::string& part : relative) path /= part;
    return slash_path(path);
}

// True only for entries below a top-level folder: `reports/a.sql` lies under `reports`, but
// `reports` itself and `old/reports/a.sql` don't.
bool lies_under(const std::vector<std::string>& relative, std::string_view folder) {
    return relative.size() > 1 && relative.front() == folder;
}

// The text after the last dot, with its case kept: `a.b.sql` gives `sql`, `A.SQL` gives `SQL`. A
// name without a dot, or whose only dot comes first, has none.
std::string extension_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

class Walker {
  public:
    Walker(const fs::path& project_folder, const std::optional<fs::path>& relative_target,
           Diagnostics& diagnostics)
        : project_folder_(project_folder), relative_target_(relative_target), diagnostics_(diagnostics) {}

    ProjectWalk run() {
        struct Frame {
            PendingFolder folder;
            std::vector<Entry> entries;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        PendingFolder root{project_folder_, {}};
        std::vector<Entry> entries = list(root);
        stack.push_back({std::move(root), std::move(entries)});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.entries.size()) {
                stack.pop_back();
                continue;
            }
            // `next` moves on before the entry is handled, so the parent resumes at the following
            // entry once a child's frame is popped.
            const Entry& entry = frame.entries[frame.next++];
            std::vector<std::string> relative = frame.folder.relative;
            relative.push_back(entry.name);
            // Refusing a folder here drops its whole subtree, since it is never listed.
            if (!project_walk_filter(relative, relative_target_)) continue;
            fs::path path = frame.folder.path / entry.name;
            if (!entry.is_folder) {
                sort_file(std::move(path), relative, entry.name, entry.is_link);
                continue;
            }
            // Has to come before `relative` is moved away below. `reports/sales/eu` is recorded as
            // `sales`, `eu`; `reports` itself isn't recorded.
            if (lies_under(relative, "reports"))
                walk_.report_folders.emplace_back(relative.begin() + 1, relative.end());
            PendingFolder folder{std::move(path), std::move(relative)};
            std::vector<Entry> children = list(folder);
            stack.push_back({std::move(folder), std::move(children)});  // `frame` is not used after this
        }
        return std::move(walk_);
    }

  private:
    // Entries that carry an error of their own are reported and left out; the rest are sorted, so
    // the order of the result lists doesn't depend on the file system.
    std::vector<Entry> list(const PendingFolder& folder) {
        auto listed = os::list_folder(folder.path);
        if (!listed) {
            warn(folder.relative, "cannot read directory: " + listed.error().message);
            return {};
        }
        std::vector<Entry> entries;
        for (Entry& entry : *listed) {
            if (!entry.error) {
                entries.push_back(std::move(entry));
                continue;
            }
            std::vector<std::string> relative = folder.relative;
            relative.push_back(entry.name);
            warn(relative, "cannot read file: " + entry.error->message);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return entries;
    }

    void warn(const std::vector<std::string>& relative, std::string message) {
        // The project folder itself has no components, so a finding about it names `.` instead of
        // an empty path.
        const std::string label = relative.empty() ? std::string(".") : relative_text(relative);
        push_warning(diagnostics_, DiagnosticCode::io_error, fs::path(label), std::nullopt,
                     std::move(message));
    }

    // A link that leads out of the project would have kiv read, parse or send to a database a
    // file that isn't the project's (a `.sql` linked to /etc/passwd): it is refused, not followed.
    // A link to a folder is never descended into, so only file links are judged.
    bool leads_outside(const fs::path& path, const std::vector<std::string>& relative) {
        std::error_code error;
        // With the error code, a failed lookup gives false instead of throwing, and `path_inside`
        // then decides.
        if (fs::is_directory(path, error) || path_inside(project_folder_, path)) return false;
        push_error(diagnostics_, DiagnosticCode::io_error, fs::path(relative_text(relative)), std::nullopt,
                   "this is a link to a file outside the project folder; only links that stay inside "
                   "the project are followed");
        return true;
    }

    // Each file is judged by its top-level folder first and its extension second. The link check
    // comes before the first list is touched, so a refused file appears in none of them.
    void sort_file(fs::path path, const std::vector<std::string>& relative, const std::string& name,
                   bool is_link) {
        const std::string label = relative_text(relative);
        const std::string extension = extension_of(name);
        const bool yaml = extension == "yml" || extension == "yaml";
        const bool at_root = relative.size() == 1;
        const bool profiles_file = at_root && name == "profiles.yml";
        const bool project_file = at_root && name == "kiv_project.yml";
        const bool under_lookups = lies_under(relative, "lookups");
        const bool read_later = lies_under(relative, "reports") || lies_under(relative, "macros") ||
                                under_lookups || (yaml && !profiles_file && !project_file);
        if (is_link && read_later && leads_outside(path, relative)) return;
        // `kiv_project.yml` counts as a project file here, the root's `profiles.yml` doesn't;
        // neither reaches `yaml_files` below.
        if (lies_under(relative, "reports") || lies_under(relative, "macros") || under_lookups ||
            (yaml && !profiles_file))
            walk_.project_files.push_back(label);
        // Everything under `lookups/` is a lookup file whatever its extension, so `lookups/a.yml`
        // is not also listed as YAML.
        if (under_lookups) {
            walk_.lookup_files.push_back(label);
            return;
        }
        if (yaml) {
            if (!profiles_file && !project_file) walk_.yaml_files.push_back({std::move(path), label});
            return;
        }
        // A `.sql` file outside `macros/` and `reports/` enters no list.
        if (extension != "sql") return;
        if (lies_under(relative, "macros"))
            walk_.macro_files.push_back(label);
        else if (lies_under(relative, "reports"))
            walk_.report_sql_files.push_back(label);
    }

    const fs::path& project_folder_;
    const std::optional<fs::path>& relative_target_;
    Diagnostics& diagnostics_;
    ProjectWalk walk_;
};

bool equals_components(const std::vector<std::string>& relative, const fs::path& path) {
    std::size_t i = 0;
    for (const fs::path& part : path) {
        // A trailing slash yields an empty last part: `out/kiv/` must still equal the components
        // `out`, `kiv`.
        if (part.empty()) continue;
        if (i >= relative.size() || relative[i] != part.string()) return false;
        ++i;
    }
    return i == relative.size();
}

}  // namespace

bool project_walk_filter(const std::vector<std::string>& relative,
                         const std::optional<fs::path>& relative_target) {
    if (relative.empty()) return true;
    // Only the last component is tested, as the walk never enters a folder that was refused. A
    // caller with a deeper path has to ask about its parent folders too: `.git/config` alone
    // passes.
    if (relative.back().starts_with('.')) return false;
    if (relative_target && equals_components(relative, *relative_target)) return false;
    // These names are special only at the root, so `reports/logs` is walked.
    if (relative.size() == 1) {
        const std::string& name = relative.front();
        if (name == "logs" || name == "kiv_deps" || name == "target") return false;
    }
    return true;
}

ProjectWalk walk_project(const fs::path& project_folder, const std::optional<fs::path>& relative_target,
                         Diagnostics& diagnostics) {
    return Walker(project_folder, relative_target, diagnostics).run();
}

}  // namespace kiv
