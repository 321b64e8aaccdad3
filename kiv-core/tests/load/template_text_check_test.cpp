/*
 * Runs the template text check directly on strings, without loading a project, and compares the
 * findings as text. The cases vary how a line inside the text becomes the reported line: counted
 * from the start, moved by a base line, or replaced by a fixed one. They also set the process
 * environment, which the `env_var()` findings depend on.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kiv-core/src/load/template_text_check.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

// The findings are joined in the order the check recorded them, with no sorting. The file name is
// just a label for the messages; the text comes from the argument.
std::string checked(std::string_view text, std::uint64_t base_line, std::optional<std::uint64_t> fixed_line) {
    Diagnostics d;
    check_template_text(d, std::filesystem::path("reports/q.sql"), text, base_line, fixed_line);
    std::vector<std::string> out;
    for (const Diagnostic& diagnostic : d) out.push_back(diagnostic_text(diagnostic));
    return lines(out);
}

TEST(TemplateTextCheck, FindingsInOrderAtTheirLines) {
    ::setenv("KIV_CHECK_EMPTY", "", 1);
    ::unsetenv("KIV_CHECK_UNSET");
    const std::string run_known =
        "isn't part of the run context; known: run.report, run.set, run.target, run.schedule, run.date (a "
        "date: "
        ".prev_month, .month_start, .yyyymmdd, ...), run.now, run.scheduled_at, run.timezone, "
        "run.date_format(...)";
    // The `{}` is filled with each case's line. The format string isn't a compile-time constant,
    // so it has to go through `fmt::runtime`.
    const std::string unset =
        "error[unset-env-var]: reports/q.sql:{}: `env_var('KIV_CHECK_UNSET')`: environment variable "
        "`KIV_CHECK_UNSET` is not set and no default is given";
    const std::string text =
        "select {{ run.year }}, {{ target.type }}\n"
        "{{ env_var('KIV_CHECK_UNSET') }} {{ env_var('KIV_CHECK_UNSET', 'x') }} {{ "
        "env_var('KIV_CHECK_EMPTY') }}\n";
    struct Case {
        std::string label;
        std::uint64_t base_line;
        std::optional<std::uint64_t> fixed_line;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"lines inside the text", 0, std::nullopt,
         lines({fmt::format(fmt::runtime(unset), 2),
                "error[removed-template-name]: reports/q.sql:1: `target.type` was removed in KIV 0.2: use "
                "`connection.type` (the query's connection)",
                "error[unknown-run-attribute]: reports/q.sql:1: `run.year` " + run_known})},
        {"after a base line", 10, std::nullopt,
         lines({fmt::format(fmt::runtime(unset), 12),
                "error[removed-template-name]: reports/q.sql:11: `target.type` was removed in KIV 0.2: use "
                "`connection.type` (the query's connection)",
                "error[unknown-run-attribute]: reports/q.sql:11: `run.year` " + run_known})},
        {"on a fixed line", 10, 4,
         lines({fmt::format(fmt::runtime(unset), 4),
                "error[removed-template-name]: reports/q.sql:4: `target.type` was removed in KIV 0.2: use "
                "`connection.type` (the query's connection)",
                "error[unknown-run-attribute]: reports/q.sql:4: `run.year` " + run_known})},
    };
    for (const Case& c : cases) EXPECT_EQ(checked(text, c.base_line, c.fixed_line), c.expected) << c.label;
}

TEST(TemplateTextCheck, ATextThatDoesNotCompileGetsTheSyntaxErrorAlone) {
    const std::string text = "select {{ run.year }}\n{{ env_var('KIV_CHECK_UNSET') }}\n{% if x %}\n";
    ::unsetenv("KIV_CHECK_UNSET");
    const std::string found = checked(text, 10, std::nullopt);
    // The engine's line of the unclosed block, after the base line.
    EXPECT_TRUE(found.starts_with("error[jinja-syntax]: reports/q.sql:13: Jinja syntax error: ")) << found;
    // One line of text means one finding. The engine's own wording after the prefix is left open.
    EXPECT_EQ(found.find('\n'), std::string::npos) << found;
    EXPECT_TRUE(
        checked(text, 10, 7).starts_with("error[jinja-syntax]: reports/q.sql:7: Jinja syntax error: "));
}

}  // namespace
}  // namespace kiv::testing
