/*
 * Writes small projects to a temporary folder, loads them and compares the complete text of the
 * findings about template references: `var()`, `env_var()`, `ref()`, macro calls and `run`
 * attributes. Each test builds on the same project, adds its own files and then loads, so a
 * missing, extra or reordered finding fails it. The expected lists are ordered by file and then by
 * line, with a finding that has no line ahead of the numbered ones of its file.
 */
#include <string>

#include <gtest/gtest.h>

#include "kiv-core/src/project/report.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

// One report `r` with the Sets a, b and c (c has no variables); the query files and any other
// files are the case's.
struct ThreeBindings {
    TempProject p;

    explicit ThreeBindings(const std::string& report_yml, const std::string& project = "") {
        p.file("kiv_project.yml", "name: shop\ndefault_profile: main\n" + project)
            .file("profiles.yml", "connections:\n  main: {targets: {dev: {type: duckdb}}}\n")
            .file("sets.yml", "a: {vars: {region: a, deep: 1}}\nb: {vars: {region: b}}\nc: {}\n")
            .file("reports/r/r.yml", report_yml);
        // `KIV_TREF_UNSET` is removed by name, so the unset-env-var findings don't depend on what
        // the environment held before.
        p.environment().set("KIV_TREF_EMPTY", "").unset("KIV_TREF_UNSET");
    }
};

// The tail shared by the unresolved-var messages; each case puts the file, line, variable, report
// and Set in front of it.
const std::string unresolved = "(checked --var, Set, report, folder and project vars) and no default";

// `back` isn't in `queries:` and is reached through the `ref()` in q, yet its variables are
// checked for each Binding like those of a listed query. `ref('lk')` names a lookup file and gives
// no finding.
TEST(TemplateReferences, EachFileOnceAndItsVariablesPerBinding) {
    ThreeBindings t("queries: [broken, q]\nsets: [a, b, c]\n");
    t.p.file("reports/r/broken.sql", "select 1\nselect {{ var('region') }}\n{% if x %}\n")
        .file("reports/r/q.sql",
              "select {{ var('region') }},\n"
              "  {{ env_var('KIV_TREF_UNSET') }}, {{ env_var('KIV_TREF_EMPTY') }},\n"
              "  {{ env_var('KIV_TREF_UNSET', 'x') }}, {{ ref('back') }}, {{ ref('lk') }}\n")
        .file("reports/r/back.sql", "select {{ ref('q') }}, {{ var('deep') }}\n")
        .file("lookups/lk.csv", "a\n1\n");
    const std::string findings = t.p.load_findings();
    // The syntax error comes once for the three Bindings, and its file's `var()` uses are still
    // looked at per Binding; the ref() chain back to q ends after one round.
    EXPECT_EQ(
        findings,
        lines({"error[unresolved-var]: reports/r/back.sql:1: `var('deep')` has no value for report `r`, "
               "Set `b` " +
                   unresolved,
               "error[unresolved-var]: reports/r/back.sql:1: `var('deep')` has no value for report `r`, "
               "Set `c` " +
                   unresolved,
               "error[unresolved-var]: reports/r/broken.sql:2: `var('region')` has no value for report "
               "`r`, Set `c` " +
                   unresolved,
               "error[jinja-syntax]: reports/r/broken.sql:3: Jinja syntax error: unexpected end of "
               "template: the 'if' block is not closed, expected 'endif', 'elif' or 'else'",
               "error[unresolved-var]: reports/r/q.sql:1: `var('region')` has no value for report `r`, "
               "Set `c` " +
                   unresolved,
               "error[unset-env-var]: reports/r/q.sql:2: `env_var('KIV_TREF_UNSET')`: environment "
               "variable `KIV_TREF_UNSET` is not set and no default is given",
               "error[ref-cycle]: reports/r/q.sql:3: `ref()` cycle: back → q → back"}));
}

TEST(TemplateReferences, MacroChainsCountLinesFromTheMacroFile) {
    ThreeBindings t(
        "queries: [q]\nsets: [a, c]\nvar_schema:\n  n: {type: integer}\n  m: {type: integer, required: "
        "true}\n");
    t.p.file("macros/a_first.sql", "{% macro fmt() %}{{ var('never_checked') }}{% endmacro %}\n")
        .file("macros/m.sql",
              "-- helpers\n"
              "{% macro m1() %}\n"
              "  {{ m2() }} {{ fmt() }}\n"
              "{% endmacro %}\n"
              "\n"
              "{% macro m2() %}\n"
              "  {{ var('deep') }} {{ m1() }}\n"
              "{% endmacro %}\n"
              "{% macro fmt() %}\n"
              "  {{ var('fmt_var') }}\n"
              "{% endmacro %}\n"
              "{% macro unused() %}{{ var('nobody') }}{% endmacro %}\n"
              "{{ env_var('KIV_TREF_UNSET') }}\n")
        .file("reports/r/q.sql", "select {{ m1() }}\n");
    LoadOptions options;
    // Values given for the load reach both Bindings, so `var('fmt_var')` in the macro resolves
    // although no Set has it.
    options.vars["fmt_var"] = "given";
    // `n` is declared an integer in the report's `var_schema`, so this text is the one wrong
    // value; `m` is left without a value on purpose of the case.
    options.vars["n"] = "abc";
    // The later `fmt` is the one reached; the macro file's own text is checked once. A declared
    // variable is checked against the value given; a required one that nothing gives is not.
    EXPECT_EQ(t.p.load_findings(options),
              lines({"error[unresolved-var]: macros/m.sql:7: `var('deep')` has no value for report `r`, Set "
                     "`c` " +
                         unresolved,
                     "error[unset-env-var]: macros/m.sql:13: `env_var('KIV_TREF_UNSET')`: environment "
                     "variable `KIV_TREF_UNSET` is not set and no default is given",
                     "error[invalid-field]: reports/r/r.yml: variable `n` must have type integer"}));
}

// Both outputs use the destination profile `share`. Sets a and c are chosen so that each
// `var('region')` fails for c alone, giving one finding per place.
TEST(TemplateReferences, TemplatedOutputValuesAtTheLineThatHoldsThem) {
    // Line 14 of the report file holds the path; the option map's inner string and the workbook
    // binding's value are checked too, the map's key never. Report `s` inherits the project's
    // `default_output`, whose path is found in kiv_project.yml.
    const std::string report_yml =
        "queries: [q]\n"
        "sets: [a, c]\n"
        "output:\n"
        "  - name: file\n"
        "    format: xlsx\n"
        "    template:\n"
        "      file: book.xlsx\n"
        "      bindings:\n"
        "        - {sheet: S, cell: A1, value: \"{{ var('region') }}\"}\n"
        "    destination:\n"
        "      profile: share\n"
        "      headers:\n"
        "        \"{{ run.key_never_checked }}\": [\"{{ run.weekday }}\"]\n"
        "      path: \"out/{{ run.date.yyyymmdd }}/{{ var('region') }}-{{ run.year }}.xlsx\"\n";
    ThreeBindings t(report_yml,
                    "default_output:\n  destination:\n    profile: share\n"
                    "    path: \"{{ env_var('KIV_TREF_UNSET') }}/x\"\n");
    // profiles.yml is given again because the constructor's text has no `destinations:`, and both
    // outputs need the profile `share`.
    t.p.file("reports/r/q.sql", "select 1\n")
        .file("reports/s/s.yml", "queries: [q2]\n")
        .file("reports/s/q2.sql", "select 2\n")
        .file("profiles.yml",
              "connections:\n  main: {targets: {dev: {type: duckdb}}}\n"
              "destinations:\n  share: {targets: {dev: {type: smb}}}\n");
    const std::string known =
        " isn't part of the run context; known: run.report, run.set, run.target, run.schedule, run.date (a "
        "date: .prev_month, .month_start, .yyyymmdd, ...), run.now, run.scheduled_at, run.timezone, "
        "run.date_format(...)";
    EXPECT_EQ(
        t.p.load_findings(),
        lines({"error[unset-env-var]: kiv_project.yml:6: `env_var('KIV_TREF_UNSET')`: environment variable "
               "`KIV_TREF_UNSET` is not set and no default is given",
               "error[missing-template]: reports/r/r.yml: report `r`: template file `book.xlsx` doesn't "
               "exist",
               "error[unresolved-var]: reports/r/r.yml:9: `var('region')` has no value for report `r`, "
               "Set `c` " +
                   unresolved,
               "error[unknown-run-attribute]: reports/r/r.yml:13: `run.weekday`" + known,
               "error[unknown-run-attribute]: reports/r/r.yml:14: `run.year`" + known,
               "error[unresolved-var]: reports/r/r.yml:14: `var('region')` has no value for report `r`, "
               "Set `c` " +
                   unresolved}));
}

}  // namespace
}  // namespace kiv::testing
