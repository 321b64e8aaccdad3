#include "kiv-cli/src/commands/compile_command.h"

#include "kiv-cli/src/commands/engine_road.h"
#include "kiv-cli/src/commands/package_steps.h"
#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/run/exit_code.h"
#include "lib/os/system.h"

namespace kiv {

int run_compile(const CompileArgs& args, const ConsoleOutput& console) {
    const bool auto_install = !args.project.no_auto_install;
    if (auto_install && !sync_packages_step(args.project.project_dir, console)) return 2;
    std::optional<CheckedProject> loaded = load_project_checked(console, args.project);
    if (!loaded) return 2;
    // With auto-install off the packages are not looked at; the plugins start only in the run.
    if (auto_install && !sync_plugins_step(loaded->project, true, false, console)) return 2;
    Diagnostics plugin_findings;
    resolve_plugins_with_hints(loaded->project, auto_install, plugin_findings);
    if (!check_project_errors(plugin_findings, console)) return 2;

    RunRequest request = project_request(args.project);
    request.selector = selection_text(args.select, args.selector);
    request.set = args.set;
    request.manifest_checksum = loaded->manifest_checksum;
    request.interactive = os::stdin_is_terminal() && os::stderr_is_terminal();
    request.dry_run = true;

    ConsoleReporter reporter(console);
    const RunOutcome outcome = run_engine(loaded->project, request, reporter);
    if (outcome.error) {
        print_error(console, *outcome.error);
        return run_exit_code(outcome);
    }
    print_finished(console, "compile");
    return run_exit_code(outcome);
}

}  // namespace kiv
