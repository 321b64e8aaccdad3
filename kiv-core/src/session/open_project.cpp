/*
 * Opens a project in a fixed order: packages are synchronised, the project is loaded and its
 * manifest refreshed, the caller's hook runs, and the plugins come last. Each stage needs the one
 * before it, and a stage that fails ends the opening with an empty result. Messages go to the one
 * report that all stages share.
 */
#include "kiv-core/src/session/open_project.h"

#include <utility>

#include "kiv-core/src/binding/option_checks.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/manifest/report_errors.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/session/project_steps.h"
#include "kiv-core/src/session/session_report.h"

namespace kiv {
namespace {

// Unmanaged reports are meant for quick tests: `validate` lists them, the other commands don't.
bool shown_on_open(const Diagnostic& diagnostic) {
    return !(diagnostic.severity == Severity::warning && diagnostic.code == DiagnosticCode::unmanaged_report);
}

std::optional<OpenedProject> load_checked(const std::filesystem::path& project_folder,
                                          const std::optional<std::string>& target_path, LoadOptions options,
                                          ManifestChecksum manifest_checksum, SessionReport& report) {
    LoadResult loaded = load_project_with_target(project_folder, std::move(options));
    ReportErrors errors;
    if (loaded.project) {
        // Set before the manifest is written and before the findings are reported.
        set_mask_secrets(loaded.project->mask_secrets);
        errors = diagnostics_for_selection(*loaded.project, loaded.diagnostics);
    }
    // This comes before the findings can stop the opening, so a project that loaded with errors
    // still gets a manifest holding them, and one that didn't load is passed as null.
    auto checksum = refresh_manifest(loaded.project ? &*loaded.project : nullptr, errors, project_folder,
                                     target_path, manifest_checksum);
    if (!checksum) {
        report.error(checksum.error().message);
        return std::nullopt;
    }
    Diagnostics shown;
    for (const Diagnostic& diagnostic : loaded.diagnostics)
        if (shown_on_open(diagnostic)) push_diagnostic(shown, diagnostic);
    if (!report_findings(shown, report)) return std::nullopt;
    // Findings without an error don't prove that a project was loaded, and the next step
    // dereferences it.
    if (!loaded.project) return std::nullopt;
    return OpenedProject{std::move(*loaded.project), std::move(*checksum)};
}

bool plugin_steps(const Project& project, const OpenSteps& steps, SessionReport& report) {
    if (steps.plugins == PluginStep::none) return true;
    // With `when_auto_install` and auto-install off, nothing is synchronised but the resolving
    // below still runs. With `always` and auto-install off, the synchronisation runs with
    // installing disallowed.
    const bool sync = steps.plugins == PluginStep::always || steps.auto_install;
    if (sync && !sync_project_plugins(project, steps.auto_install, false, report)) return false;
    Diagnostics findings;
    resolve_plugins_with_hints(project, steps.auto_install, findings);
    // Options are checked only when resolving left no error. The caller's extra plugins are
    // started first, so they come up while the checks run.
    if (steps.check_plugin_options && !has_errors(findings)) {
        if (steps.start_plugins) steps.start_plugins(project);
        check_plugin_options(project, false, findings, steps.idle_plugins);
    }
    return report_findings(findings, report);
}

}  // namespace

std::optional<OpenedProject> open_project(const std::filesystem::path& project_folder,
                                          const std::optional<std::string>& target_path, LoadOptions options,
                                          const OpenSteps& steps, SessionReport& report) {
    if (steps.auto_install && !sync_packages(project_folder, report)) return std::nullopt;
    std::optional<OpenedProject> opened =
        load_checked(project_folder, target_path, std::move(options), steps.manifest_checksum, report);
    if (!opened) return std::nullopt;
    if (steps.after_load && !steps.after_load(opened->project)) return std::nullopt;
    if (!plugin_steps(opened->project, steps, report)) return std::nullopt;
    return opened;
}

}  // namespace kiv
