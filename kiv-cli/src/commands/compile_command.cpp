/*
 * Runs the engine over the selected reports as a dry run, with progress going to a console
 * reporter. Control passes from reading the arguments to the time settings check, then to opening
 * the project, building a request and handing both to the engine. The engine's outcome gives the
 * exit code; a project that can't be opened gives 2.
 */
#include "kiv-cli/src/commands/compile_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/time_settings_check.h"

#include "kiv-cli/src/args/request_args.h"
#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/run/exit_code.h"
#include "kiv-core/src/session/run_engine.h"
#include "lib/os/system.h"

namespace kiv {

int run_compile(const CompileArgs& args, const ConsoleOutput& console) {
    std::optional<OpenedProject> loaded = open_command_project(console, args.project);
    if (!loaded) return 2;

    RunRequest request = project_request(args.project);
    request.selector = selection_text(args.select, args.selector);
    request.set = args.set;
    // Both streams have to be terminals, so redirecting either one makes the request
    // non-interactive; redirecting standard output doesn't.
    request.interactive = os::stdin_is_terminal() && os::stderr_is_terminal();
    request.dry_run = true;

    ConsoleReporter reporter(console);
    const RunOutcome outcome = run_engine(loaded->project, request, reporter);
    // An outcome with an error gets no finish line, but both paths take the exit code from the
    // outcome.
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
    // `selector` and `select` share a type and are filled by position, so this order must match
    // the struct's.
    return CompileArgs{m.values("selector"), m.values("select"), std::move(*project), m.value("set")};
}

CommandResult compile_command(const CommandCall& call) {
    auto args = read_compile_args(call.args);
    if (!args) return std::unexpected(args.error());
    // A code from this check ends the command before the project is opened, as an exit code and
    // not as a usage error.
    if (auto code = check_time_settings(call.console, args->project)) return *code;
    return run_compile(*args, call.console);
}

}  // namespace kiv
