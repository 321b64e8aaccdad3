#include "kiv-cli/src/commands/compile_command.h"

#include "kiv-cli/src/commands/engine_road.h"
#include "kiv-cli/src/commands/project_loading.h"
#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/run/exit_code.h"
#include "lib/os/system.h"

namespace kiv {

int run_compile(const CompileArgs& args, const ConsoleOutput& console) {
    std::optional<CheckedProject> loaded = load_project_checked(console, args.project);
    if (!loaded) return 2;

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
