/*
 * Takes the program's words through two readings, first by the argument parser and then into a
 * typed Cli, before the chosen command runs. Either reading can end the program early with a text
 * and an exit code through finish_with.
 */
#include "kiv-cli/src/main/cli_main.h"

#include "kiv-cli/src/main/command_line.h"
#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/build/build_identity.h"
#include "kiv-protocol/src/host/handshake.h"
#include "lib/cli/parser.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

int finish_with(const cli::Exit& exit) {
    term::write_text(exit.to_stdout ? 1 : 2, exit.text);
    return exit.code;
}

// Joins the subcommand path with spaces: `schedule` and `ls` give `schedule ls`, an empty path
// gives an empty string.
std::string words_of(const std::vector<std::string>& path) {
    std::string words;
    for (const std::string& word : path) words += (words.empty() ? "" : " ") + word;
    return words;
}

}  // namespace

int cli_main(std::span<const std::string> args) {
    // Every plugin's hello tells it which kiv speaks to it.
    set_core_version(std::string(program_version()));
    const cli::Command tree = build_cli_command();
    auto outcome = cli::parse(tree, args);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return finish_with(*exit);
    const cli::Matches& matches = std::get<cli::Matches>(outcome);

    auto parsed = read_cli(matches);
    if (!parsed)
        return finish_with(
            cli::usage_error(build_cli_command(), parsed.error().path, parsed.error().message));
    const Cli& cli = *parsed;

    const ConsoleOutput console(derive_level(cli), cli.log_format == LogFormat::json, cli.color);
    const std::string words = words_of(cli.path);
    auto code = cli.command->run(CommandCall{*cli.command_args, console, words});
    // A command's error text is treated as wrong usage of that subcommand; other failures come
    // back as a code.
    if (!code) return finish_with(cli::usage_error(build_cli_command(), cli.path, code.error()));
    return *code;
}

}  // namespace kiv
