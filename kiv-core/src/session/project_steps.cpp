/*
 * Wraps the package, plugin and manifest work so that its outcome reaches either a session report
 * or a list of findings. The synchronising steps return problems as plain strings, which are
 * reported as errors or turned into findings. Findings collected by several steps can share one
 * list, which is then reported in one go and decides whether the command goes on.
 */
#include "kiv-core/src/session/project_steps.h"

#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/manifest/write_manifest.h"
#include "kiv-core/src/packages/install.h"
#include "kiv-core/src/plugins/plugin_hint.h"
#include "kiv-core/src/plugins/project_plugins.h"
#include "kiv-core/src/plugins/sync_plugins.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/session/session_report.h"
#include "kiv-core/src/target/early_project_reads.h"
#include "kiv-core/src/target/target_folder.h"

namespace kiv {
namespace {

// Reports the whole list before answering, so the user sees all the problems at once and not just
// the first.
bool report_problems(const std::vector<std::string>& problems, SessionReport& report) {
    for (const std::string& problem : problems) report.error(problem);
    return problems.empty();
}

}  // namespace

bool sync_packages(const std::filesystem::path& project_folder, SessionReport& report) {
    // The callbacks hold the report by reference and are used only during the call they are passed
    // to.
    const auto installed = [&](const std::string& message) { report.installed(message); };
    return report_problems(install_source_packages(project_folder, installed), report);
}

bool sync_project_plugins(const Project& project, bool install, bool refresh, SessionReport& report) {
    const PluginSyncReport sync_report{[&](const std::string& message) { report.installed(message); },
                                       [&](const std::string& message) { report.warning(message); }};
    return report_problems(sync_plugins(project, install, refresh, sync_report), report);
}

void plugin_check_diagnostics(const Project& project, bool install, Diagnostics& diagnostics) {
    if (has_errors(diagnostics)) return;
    // Nothing is reported beside the findings: under --json standard output holds the document alone.
    for (std::string& problem : sync_plugins(project, install, false, PluginSyncReport{})) {
        // The same problem weighs differently by mode: a failed install is an error, while a
        // plugin that was not allowed to be installed is only a warning and lets validation pass.
        if (install) {
            push_error(diagnostics, DiagnosticCode::plugin_install_failed, std::nullopt, std::nullopt,
                       std::move(problem));
        } else {
            push_warning(diagnostics, DiagnosticCode::plugin_not_installed, std::nullopt, std::nullopt,
                         std::move(problem));
        }
    }
}

void resolve_plugins_with_hints(const Project& project, bool hints, Diagnostics& diagnostics) {
    resolve_project_plugins(project, diagnostics);
    // The hints work on findings already in the list, so this must follow the resolving that adds
    // them.
    if (hints) format_plugin_hint(diagnostics);
}

bool report_findings(const Diagnostics& diagnostics, SessionReport& report) {
    // The sorted list holds pointers into `diagnostics`, which must stay unchanged during the
    // loop.
    for (const Diagnostic* diagnostic : sorted_diagnostics(diagnostics)) report.finding(*diagnostic);
    // Two warnings alone are reported and give true. With one error beside them, all three are
    // reported, then the summary counts 1 error.
    if (!has_errors(diagnostics)) return true;
    report.error(fmt::format("the project has {} error(s); fix them before running (see `kiv validate`)",
                             error_count(diagnostics)));
    return false;
}

base::Result<std::optional<std::string>> refresh_manifest(const Project* project, const ReportErrors& errors,
                                                          const std::filesystem::path& project_folder,
                                                          const std::optional<std::string>& target_path,
                                                          ManifestChecksum checksum) {
    if (project) {
        auto written = write_manifest(*project, &errors, checksum);
        if (!written)
            return base::fail(fmt::format("{} (target path from {})", written.error().message,
                                          target_path_source_text(project->target_folder.source)));
        return std::move(*written);
    }
    // Without a loaded project its target folder is unknown, so it is worked out from the
    // command's own path and a separate early read of the project's setting. If that fails nothing
    // is removed, and this is no error.
    const auto setting = read_project_target_path(project_folder);
    if (auto folder = resolve_target_path(project_folder, target_path, setting))
        remove_manifest(folder->path);
    // An empty checksum inside a successful result; callers must tell it apart from a failed
    // result.
    return std::optional<std::string>();
}

}  // namespace kiv
