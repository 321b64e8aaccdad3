#include "kiv-cli/src/commands/deps_command.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/companions_step.h"
#include "kiv-cli/src/commands/extension_settings.h"
#include "kiv-cli/src/output/console_session_report.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/packages/declarations.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/session/project_steps.h"
#include "lib/cli/values.h"

namespace kiv {

namespace {

// Prints the errors among the findings, sorted as `validate` prints them; whether there were any.
bool print_errors(const ConsoleOutput& console, const Diagnostics& diagnostics,
                  bool (*wanted)(const Diagnostic&)) {
    bool printed = false;
    for (const Diagnostic* diagnostic : sorted_diagnostics(diagnostics)) {
        if (diagnostic->severity != Severity::error || !wanted(*diagnostic)) continue;
        print_diagnostic(console, *diagnostic);
        printed = true;
    }
    return printed;
}

bool any_finding(const Diagnostic&) { return true; }

bool plugin_declaration_finding(const Diagnostic& diagnostic) {
    return is_plugin_declaration_code(diagnostic.code);
}

// The number of packages declared, or none when a declaration is invalid: the installation stops
// silently at such a declaration, so its errors are printed here, as `validate` prints them.
std::optional<std::size_t> declared_package_count(const ConsoleOutput& console,
                                                  const std::filesystem::path& project_folder) {
    Diagnostics diagnostics;
    const std::size_t declared = read_dependencies_file(project_folder, diagnostics).size();
    if (print_errors(console, diagnostics, any_finding)) return std::nullopt;
    return declared;
}

}  // namespace

void declare_deps(cli::Command& c) {
    c.arg(cli::flag(
        "accept_proprietary", "accept-proprietary",
        "Install the project's declared companions without asking, after reviewing their licences"));
    c.arg(project_dir_option(""));
    c.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR", ""));
}

std::expected<DepsArgs, std::string> read_deps_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    return DepsArgs{m.flag("accept_proprietary"), *project_dir, optional_path(m, "profiles_dir")};
}

CommandResult deps_command(const CommandCall& call) {
    auto args = read_deps_args(call.args);
    if (!args) return std::unexpected(args.error());
    const ConsoleOutput& console = call.console;
    ConsoleSessionReport report(console);
    if (!sync_packages(args->project_dir, report)) return 1;

    LoadOptions options;
    options.profiles_dir = args->profiles_dir;
    LoadResult loaded = load_project_with_target(args->project_dir, std::move(options));
    if (!loaded.project) {
        for (const Diagnostic* diagnostic : sorted_diagnostics(loaded.diagnostics))
            print_diagnostic(console, *diagnostic);
        return 2;
    }
    const auto declared_packages = declared_package_count(console, args->project_dir);
    if (!declared_packages) return 1;
    // A plugin declaration the load refuses is left out of the project, so the synchronisation
    // would report success over it.
    if (print_errors(console, loaded.diagnostics, plugin_declaration_finding)) return 1;
    // Other findings of a project that loads don't stop the installation; `validate` reports them.
    if (!sync_project_plugins(*loaded.project, true, true, report)) return 1;
    auto companions = install_project_companions(args->project_dir, args->accept_proprietary, console,
                                                 extension_install_settings(console));
    if (!companions) {
        print_error(console, companions.error());
        return 1;
    }

    print_warning(
        console, LineStyle::green, "Synced",
        fmt::format("{} plugin(s), {} package(s) and {} companion(s); plugin/package kiv.lock is up "
                    "to date",
                    loaded.project->plugin_dependencies.size(), *declared_packages, *companions));
    return 0;
}

}  // namespace kiv
