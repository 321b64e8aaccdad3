#include "kiv-cli/src/commands/system_update_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/output/printing.h"
#include "lib/cli/values.h"

namespace kiv {

namespace {

// The results are plain lines on standard output whatever the log level and format say: the
// command tells a person (or a script) what happened to the program itself.
void print_plain_lines(const ConsoleOutput& console, std::string_view text) {
    const auto lock = console.lock();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        console.state().sinks.stdout_line(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

void declare_system_update(cli::Command& c) {
    c.arg(cli::positional(
        "version", "VERSION",
        "The release to install, e.g. `0.0.1-alpha-12` or `v0.0.1-alpha-12` (to pin or roll back)"));
    c.arg(cli::flag("check", "check", "Only report whether an update exists; change nothing"));
}

std::expected<UpdateArgs, std::string> read_update_args(const cli::Matches& m) {
    return UpdateArgs{m.value("version"), m.flag("check")};
}

CommandResult system_update_command(const CommandCall& call) {
    auto args = read_update_args(call.args);
    if (!args) return std::unexpected(args.error());
    const SelfUpdateOutput output{[&](std::string_view text) { print_plain_lines(call.console, text); },
                                  [&](std::string_view message) { print_error(call.console, message); }};
    return self_update(*args, built_in_self_update_settings(), output);
}

}  // namespace kiv
