#include "kiv-cli/src/main/cli_main.h"

#include <fmt/format.h>

#include "kiv-cli/src/commands/compile_command.h"
#include "kiv-cli/src/commands/run_command.h"
#include "kiv-cli/src/commands/validate_command.h"
#include "kiv-cli/src/main/commands.h"
#include "kiv-cli/src/main/explain.h"
#include "kiv-cli/src/main/run_settings.h"
#include "kiv-cli/src/output/console_output.h"
#include "kiv-cli/src/output/printing.h"
#include "lib/cli/parser.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

int finish_with(const cli::Exit& exit) {
    term::write_text(exit.to_stdout ? 1 : 2, exit.text);
    return exit.code;
}

const ProjectArgs* project_args_of(const Commands& command) {
    if (auto* v = std::get_if<ValidateArgs>(&command)) return &v->project;
    if (auto* r = std::get_if<RunArgs>(&command)) return &r->project;
    if (auto* c = std::get_if<CompileArgs>(&command)) return &c->project;
    return nullptr;
}

// The early check of `validate`, `run` and `compile`: a bad time zone or KIV_RUN_AT ends them
// before anything is loaded.
std::optional<int> check_time_settings(const ConsoleOutput& console, const ProjectArgs& args) {
    if (auto zone = resolve_timezone_flag(args)) {
        if (auto parsed = parse_timezone(zone->value); !parsed) {
            print_error(console, fmt::format("{}: {}", zone->origin, parsed.error()));
            return 2;
        }
    }
    if (auto run_at = read_run_at_env(); !run_at) {
        print_error(console, run_at.error());
        return 2;
    }
    return std::nullopt;
}

int not_built(const ConsoleOutput& console, std::string_view words) {
    print_error(console, fmt::format("`{}` isn't built yet in this version of kiv", words));
    return 1;
}

}  // namespace

int cli_main(std::span<const std::string> args) {
    const cli::Command tree = build_cli_command();
    auto outcome = cli::parse(tree, args);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return finish_with(*exit);
    const cli::Matches& matches = std::get<cli::Matches>(outcome);

    auto parsed = read_cli(matches);
    if (!parsed)
        return finish_with(
            cli::usage_error(build_cli_command(), parsed.error().path, parsed.error().message));
    Cli& cli = *parsed;

    const ConsoleOutput console(derive_level(cli), cli.log_format == LogFormat::json, cli.color);
    if (const ProjectArgs* project = project_args_of(cli.command)) {
        if (auto code = check_time_settings(console, *project)) return *code;
    }
    if (auto* explain = std::get_if<ExplainArgs>(&cli.command)) return run_explain(*explain);
    if (auto* validate = std::get_if<ValidateArgs>(&cli.command)) return run_validate(*validate, console);
    if (auto* run = std::get_if<RunArgs>(&cli.command)) return run_run(*run, console);
    if (auto* compile = std::get_if<CompileArgs>(&cli.command)) return run_compile(*compile, console);
    return not_built(console, command_words(matches));
}

}  // namespace kiv
