/*
 * Looks up an error code and prints either its explanation on standard output with exit code 0, or
 * an error with suggestions on standard error with exit code 2. The argument is first stripped of
 * its diagnostic dressing, then tried as a built-in code, then as a plugin's code, and last as a
 * fragment of a known name. The lookup builds its texts without printing, and a separate step
 * writes them.
 */
#include "kiv-cli/src/commands/explain_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"

#include <fmt/format.h>

#include "lib/term/write.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

std::string error_code_reference() { return std::string(KIV_DOCS_URL) + "/docs/reference-error-codes/"; }
std::string plugins_reference() { return std::string(KIV_DOCS_URL) + "/docs/plugins/"; }

}  // namespace

// Strips layer by layer: ` error[unknown-key] ` loses its outer blanks, then `error[`, then `]`,
// which leaves `unknown-key`. A bare code passes through unchanged.
std::string normalise_code_argument(std::string_view text) {
    std::string_view n = text::trim_white_space(text);
    while (n.starts_with("error[")) n.remove_prefix(6);
    while (n.starts_with("warning[")) n.remove_prefix(8);
    while (n.ends_with(']')) n.remove_suffix(1);
    // Copies, because `n` is only a view into the caller's text.
    return std::string(n);
}

// An empty text is contained in every name, so it matches the whole table.
std::vector<DiagnosticCode> codes_matching(std::string_view text) {
    std::vector<DiagnosticCode> found;
    for (std::size_t i = 0; i < diagnostic_code_count; ++i) {
        const DiagnosticCode code = diagnostic_code_at(i);
        const std::string_view name = code_name(code);
        // Tested both ways round: `unknown` is found inside `unknown-key`, and a text that is too
        // long, such as `unknown-keys`, contains `unknown-key`.
        if (name.find(text) != std::string_view::npos || text.find(name) != std::string_view::npos)
            found.push_back(code);
    }
    return found;
}

ExplainOutput explain_code(std::string_view argument) {
    const std::string n = normalise_code_argument(argument);
    if (auto code = code_by_name(n)) {
        return {fmt::format("{} ({})\n\n{}\n\n{}\n\n{}#{}\n", code_name(*code),
                            error_kind_text(code_kind(*code)), code_summary(*code), code_explanation(*code),
                            error_code_reference(), code_name(*code)),
                "", 0};
    }
    // Only the part before the first slash names the plugin: `acme/bad-value` gives `acme`. The
    // code itself isn't looked up, so any text with a slash that isn't a built-in code ends with
    // 0.
    if (const std::size_t slash = n.find('/'); slash != std::string::npos) {
        return {fmt::format("`{}` is a code of the `{}` plugin; see its page in the plugins reference: {}\n",
                            n, n.substr(0, slash), plugins_reference()),
                "", 0};
    }
    std::string suffix;
    const auto suggestions = codes_matching(n);
    if (suggestions.empty()) {
        suffix = fmt::format("; every code is listed at {}", error_code_reference());
    } else {
        std::string names;
        for (DiagnosticCode code : suggestions)
            names += fmt::format("{}`{}`", names.empty() ? "" : ", ", code_name(code));
        suffix = fmt::format("; did you mean {}?", names);
    }
    // Quotes the stripped code, not the argument as typed.
    return {"", fmt::format("error: no code `{}`{}\n", n, suffix), 2};
}

int run_explain(const ExplainArgs& args) {
    const ExplainOutput out = explain_code(args.code);
    // `explain_code` fills exactly one of the two texts, so one stream stays untouched.
    if (!out.stdout_text.empty()) term::write_text(1, out.stdout_text);
    if (!out.stderr_text.empty()) term::write_text(2, out.stderr_text);
    return out.exit_code;
}

void declare_explain(cli::Command& c) {
    c.arg(required_positional("code", "CODE", "The code, as in `error[unknown-key]`"));
}

std::expected<ExplainArgs, std::string> read_explain_args(const cli::Matches& m) {
    auto code = required_value(m, "code");
    if (!code) return std::unexpected(code.error());
    return ExplainArgs{*code};
}

CommandResult explain_command(const CommandCall& call) {
    auto args = read_explain_args(call.args);
    if (!args) return std::unexpected(args.error());
    return run_explain(*args);
}

}  // namespace kiv
