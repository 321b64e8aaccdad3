/*
 * Checks one template text without rendering it: first its syntax, then environment variables read
 * without a default, removed names and unknown run fields. A syntax error ends the check, so the
 * later steps only see text that parses. One overload finds the variable references itself, the
 * other takes them from a caller that has already scanned the text.
 */
#include "kiv-core/src/load/template_text_check.h"

#include <string>

#include <fmt/format.h>

#include "kiv-core/src/preflight/references.h"
#include "kiv-core/src/preflight/removed_names.h"
#include "kiv-core/src/preflight/template_syntax.h"
#include "lib/os/system.h"

namespace kiv {
namespace {

// Set even to an empty value counts as set; a name no variable can have is never set.
bool environment_has(const std::string& name) {
    // A null character would cut the name short at `c_str()`: `HOME`, a null and `X` would be
    // looked up as `HOME`.
    if (name.find('=') != std::string::npos || name.find('\0') != std::string::npos) return false;
    return os::environment_variable(name.c_str()).has_value();
}

}  // namespace

void check_template_text(Diagnostics& diagnostics, const OptionalFile& file, std::string_view text,
                         std::uint64_t base_line, std::optional<std::uint64_t> fixed_line) {
    check_template_text(diagnostics, file, text, find_var_references(text), base_line, fixed_line);
}

// `var_references` must come from this same `text`, since their line numbers are mapped to the
// file in the same way as those found here.
void check_template_text(Diagnostics& diagnostics, const OptionalFile& file, std::string_view text,
                         const std::vector<VarReference>& var_references, std::uint64_t base_line,
                         std::optional<std::uint64_t> fixed_line) {
    const auto line_of = [&](std::uint64_t line) -> OptionalLine {
        if (fixed_line) return fixed_line;
        return base_line + line;
    };
    const std::string template_name = file ? file->generic_string() : std::string();
    if (auto problem = check_template_syntax(template_name, text)) {
        // A fixed line is used even when the problem has no line of its own; without either, the
        // error carries no line.
        const OptionalLine line = fixed_line      ? fixed_line
                                  : problem->line ? line_of(*problem->line)
                                                  : std::nullopt;
        push_error(diagnostics, DiagnosticCode::jinja_syntax, file, line,
                   fmt::format("Jinja syntax error: {}", problem->message));
        return;
    }
    for (const VarReference& reference : var_references) {
        // Other variable functions are passed over here, and a call with a default doesn't need
        // the variable to be set.
        if (reference.function != VarFunction::env_var || reference.has_default) continue;
        if (environment_has(reference.name)) continue;
        push_error(
            diagnostics, DiagnosticCode::unset_env_var, file, line_of(reference.line),
            fmt::format("`env_var('{0}')`: environment variable `{0}` is not set and no default is given",
                        reference.name));
    }
    // Nothing returns early from here on, so one text can give errors of all three kinds.
    for (const RemovedName& removed : check_removed_names(text)) {
        push_error(diagnostics, DiagnosticCode::removed_template_name, file, line_of(removed.line),
                   removed_name_message(removed.found, removed.replacement));
    }
    for (const NameAtLine& field : check_run_date_fields(text)) {
        push_error(diagnostics, DiagnosticCode::unknown_run_attribute, file, line_of(field.line),
                   fmt::format(
                       "`{}` isn't part of the run context; known: run.report, run.set, run.target, "
                       "run.schedule, run.date (a date: .prev_month, .month_start, .yyyymmdd, ...), run.now, "
                       "run.scheduled_at, run.timezone, run.date_format(...)",
                       field.name));
    }
}

}  // namespace kiv
