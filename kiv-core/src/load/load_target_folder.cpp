/*
 * Settles the target folder from the command's option, KIV_TARGET_PATH or the project file's
 * `target_path`. resolve_target_path makes the choice; the code here checks the setting's kind,
 * decides where a finding points and stores the result for the walk and the project.
 */
#include "kiv-core/src/load/load_target_folder.h"

#include <fmt/format.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/target/environment.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_folder.h"
#include "kiv-core/src/target/target_paths.h"

namespace kiv {

bool resolve_target_folder(LoadContext& context) {
    const std::filesystem::path project_file = "kiv_project.yml";
    const Given<std::string>& setting = context.project_record.target_path;
    std::optional<std::string> target_path;
    if (setting) {
        // Comes before the choice, so a `target_path` that is no string stops the load even when
        // the option or the environment variable is set.
        if (!setting->value) {
            push_error(context.diagnostics, DiagnosticCode::invalid_field, project_file,
                       known_line(setting->line), "`target_path` must be a path");
            return false;
        }
        target_path = *setting->value;
    }
    // A finding points at the project file only when its `target_path` was the one chosen.
    OptionalFile file;
    OptionalLine line;
    if (!context.options.target_path && !env_non_empty("KIV_TARGET_PATH")) {
        file = project_file;
        // Without the setting there is no line to show, and the finding names only the file.
        if (setting) line = known_line(setting->line);
    }
    const ResolvedFolder project_folder = resolve_folder(context.project_folder);
    context.project.real_project_folder = project_folder.real;
    auto resolved = resolve_target_path(project_folder, context.options.target_path, target_path);
    if (!resolved) {
        push_error(context.diagnostics, DiagnosticCode::invalid_target_path, file, line,
                   resolved.error().message);
        return false;
    }
    // Read before `resolved` is moved from below. For a project in `/p` and a target in `/p/out`
    // this is `out`; a target outside the project replaces the initial `target` with none.
    context.relative_target_folder = path_inside(project_folder, resolved->path);
    const std::string shown = slash_path(resolved->path);
    // The closing slash keeps a folder such as `/Workspaces/x` from matching. This is a warning
    // only, and the load goes on with the path as chosen.
    if (shown.starts_with("/Workspace/")) {
        push_warning(
            context.diagnostics, DiagnosticCode::target_path_on_workspace, file, line,
            fmt::format("the target path {} is in Databricks Workspace files, which don't reliably keep "
                        "KIV's atomic writes and run pointer; use a Volume "
                        "(`/Volumes/<catalog>/<schema>/<volume>/...`) or local disk",
                        shown));
    }
    context.project.target_folder = std::move(*resolved);
    return true;
}

}  // namespace kiv
