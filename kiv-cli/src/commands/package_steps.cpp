/*
 * Runs the package and plugin synchronisation of kiv-core and turns the problem texts it returns
 * into either console error lines or diagnostics. The two step functions print and report success
 * as a bool; plugin_check_diagnostics stays silent and files the same kind of texts as findings.
 */
#include "kiv-cli/src/commands/package_steps.h"

#include "kiv-cli/src/output/console_output.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/packages/install.h"
#include "kiv-core/src/plugins/project_plugins.h"
#include "kiv-core/src/plugins/sync_plugins.h"
#include "kiv-core/src/registry/plugin_hint.h"

namespace kiv {

namespace {

// Prints every problem rather than stopping at the first; an empty list counts as success.
bool print_problems(const std::vector<std::string>& problems, const ConsoleOutput& console) {
    for (const std::string& problem : problems) print_error(console, problem);
    return problems.empty();
}

// Both callbacks keep a reference to the console, so the report mustn't be used after the console
// is gone.
PluginSyncReport console_report(const ConsoleOutput& console) {
    return PluginSyncReport{
        [&](const std::string& message) { print_warning(console, LineStyle::blue, "Installed", message); },
        [&](const std::string& message) { print_warning(console, LineStyle::yellow, "Warning", message); }};
}

}  // namespace

bool sync_packages_step(const std::filesystem::path& project_folder, const ConsoleOutput& console) {
    const auto installed = [&](const std::string& message) {
        print_warning(console, LineStyle::blue, "Installed", message);
    };
    return print_problems(install_source_packages(project_folder, installed), console);
}

bool sync_plugins_step(const Project& project, bool install, bool refresh, const ConsoleOutput& console) {
    return print_problems(sync_plugins(project, install, refresh, console_report(console)), console);
}

void plugin_check_diagnostics(const Project& project, bool install, Diagnostics& diagnostics) {
    // An earlier error ends the check before sync_plugins runs, so nothing is installed for a
    // project already found faulty.
    if (has_errors(diagnostics)) return;
    // Nothing is printed beside the findings: under --json standard output holds the document alone.
    for (std::string& problem : sync_plugins(project, install, false, PluginSyncReport{})) {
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
    // Must come first: the hints are worked into the findings this call has just recorded.
    resolve_project_plugins(project, diagnostics);
    if (hints) format_plugin_hint(diagnostics);
}

}  // namespace kiv
