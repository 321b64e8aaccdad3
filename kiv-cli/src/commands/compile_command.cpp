#include "kiv-cli/src/commands/compile_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/time_settings_check.h"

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

void declare_compile(cli::Command& c) {
    c.arg(positional_list("selector", "SELECTOR",
                          "What to compile: report names, `tag:<tag>`, folder names or dotted folder paths. "
                          "Compiles every report when omitted"));
    c.arg(select_option(select_help));
    add_project_args(c);
    c.arg(text_option("set", "set", "SET",
                      "Compile one Set (declared or ad hoc), or `all` of a report's Sets"));
}

std::expected<CompileArgs, std::string> read_compile_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    return CompileArgs{m.values("selector"), m.values("select"), std::move(*project), m.value("set")};
}

CommandResult compile_command(const CommandCall& call) {
    auto args = read_compile_args(call.args);
    if (!args) return std::unexpected(args.error());
    if (auto code = check_time_settings(call.console, args->project)) return *code;
    return run_compile(*args, call.console);
}

}  // namespace kiv
