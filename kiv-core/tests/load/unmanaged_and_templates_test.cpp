/*
 * Loads projects with the pattern scans in place of the real template side and checks two groups
 * of loader rules. The first is which .sql files become unmanaged reports, what their statements
 * may do and what folder settings they take on. The second is how a workbook template is found,
 * opened and compared with the sheets its bindings name. Both compare the complete findings text,
 * and the first also looks into the loaded project.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "kiv-core/src/project/report.h"
#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// Only check.sql and templated.sql end up as unmanaged reports. `used` is listed, `reached` is
// found through its `ref()`, and `dropped` counts as listed although its entry has an unknown key.
// The two twice.sql files and listed2/listed.sql clash by name and give errors in place of
// reports.
TEST(UnmanagedReports, WhichFilesAndTheirStatements) {
    TempProject p;
    p.file("kiv_project.yml",
           "name: shop\ndefault_profile: main\nreports:\n  +tags: [t]\n  tmp:\n    +profile: scratch\n"
           "    +vars: {v: 1}\n")
        .file("profiles.yml",
              "connections:\n  main: {targets: {dev: {type: duckdb}}}\n  scratch: {targets: {dev: {type: "
              "duckdb}}}\n")
        .file("reports/tmp/check.sql",
              "-- a header\n/* and a\n   block */\nselect 1;\ncreate temp table t as select 1;\n"
              "with x as (select 1) select * from x;\n\n-- why\n-- not\n-- this\ndelete from t where id in "
              "(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20);\n"
              "update t\n   set a = 1;\n")
        .file("reports/tmp/templated.sql", "-- header\n{% set x = 1 %}\ndelete from t")
        .file("reports/listed/listed.yml", "queries: [used, {query: dropped, bogus: 1}]\n")
        .file("reports/listed/used.sql", "select {{ ref('reached') }}")
        .file("reports/listed/reached.sql", "select 1")
        .file("reports/listed/dropped.sql", "select 1")
        .file("reports/a/twice.sql", "select 1")
        .file("reports/b/twice.sql", "select 1")
        .file("reports/listed2/listed.sql", "select 1");
    const LoadResult result = p.load({}, pattern_services());
    const std::string warning =
        " is an unmanaged report (no YAML lists it in `queries:`); unmanaged reports are for quick tests — "
        "add a "
        "YAML to make it a managed report";
    // Statements are quoted with their white space folded, so the two-line `update` reads as one
    // line. A long one is cut after 60 characters and ends in `…`: the `delete` stops right after
    // `11`.
    EXPECT_EQ(
        p.findings(result),
        lines(
            {"error[duplicate-sql-name]: reports/b/twice.sql: `twice.sql` exists more than once: "
             "reports/a/twice.sql, reports/b/twice.sql; .sql basenames must be unique project-wide",
             "error[unknown-key]: reports/listed/listed.yml:1: report `listed`: unknown key `bogus` on query "
             "`dropped`",
             "error[duplicate-report-name]: reports/listed2/listed.sql: unmanaged report `listed` has the "
             "same name as the report declared in reports/listed/listed.yml; report names must be unique "
             "project-wide",
             "warning[unmanaged-report]: reports/tmp/check.sql: `check`" + warning,
             "error[unmanaged-side-effect]: reports/tmp/check.sql:11: unmanaged report `check` may only run "
             "SELECT/WITH or CREATE [OR REPLACE] TEMP|TEMPORARY TABLE|VIEW, but found `delete from t where "
             "id in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11…`; rewrite the statement, or give "
             "the report a YAML to declare it",
             "error[unmanaged-side-effect]: reports/tmp/check.sql:12: unmanaged report `check` may only run "
             "SELECT/WITH or CREATE [OR REPLACE] TEMP|TEMPORARY TABLE|VIEW, but found `update t set a = 1`; "
             "rewrite the statement, or give the report a YAML to declare it",
             "warning[unmanaged-report]: reports/tmp/templated.sql: `templated`" + warning}));
    // Errors among the findings don't keep the project from being built, so the reports can be
    // examined as well.
    ASSERT_TRUE(result.project);
    std::vector<std::string> names;
    for (const Report& r : result.project->reports) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"check", "listed", "templated"}));
    // The reports come in name order, which the comparison above has just confirmed, so index 0 is
    // `check`.
    const Report& check = result.project->reports[0];
    EXPECT_FALSE(check.managed);
    // The tag comes from the `reports:` level and the profile and vars from its `tmp` folder, so
    // settings of both levels reach the report. `scratch` wins over the project's default profile
    // `main`.
    EXPECT_EQ(check.tags, std::vector<std::string>{"t"});
    ASSERT_EQ(check.sets.size(), 1u);
    EXPECT_EQ(check.sets[0].profile, "scratch");
    EXPECT_EQ(check.sets[0].profile_origin->label, "`+profile`");
    EXPECT_EQ(check.sets[0].vars.dump(), R"({"v":1})");
    ASSERT_EQ(check.queries.size(), 1u);
    EXPECT_EQ(check.queries[0].sql_file, "reports/tmp/check.sql");
    // The report names no Set: it has one entry in `sets`, and its base Binding carries no name.
    EXPECT_FALSE(check.base_binding.name);
}

// `KIV_SOURCE_DIR` must be defined by the build, as the workbook is read from the source tree and
// not from the temporary project.
fs::path template_fixture() {
    return fs::path(KIV_SOURCE_DIR) / "kiv-core" / "tests" / "load" / "fixtures" / "template.xlsx";
}

// Sheet names are compared with case, so `summary` doesn't match the sheet `Summary`. Sets eu and
// us share the report's output, yet its wrong sheet is reported once; uk brings an output of its
// own and is checked separately.
TEST(TemplateFiles, WorkbookSheetsFromARealWorkbook) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\n")
        .file("sets.yml", "eu: {}\nus: {}\nuk: {}\n")
        .file("reports/r/a.sql", "select 1")
        .file(
            "reports/r/r.yml",
            "queries: [a]\n"
            "sets: [eu, us, {name: uk, output: {template: {file: book.xlsx, bindings: [{sheet: Other, query: "
            "a}]}}}]\n"
            "output:\n  format: xlsx\n  template:\n    file: book.xlsx\n    bindings:\n"
            "      - {sheet: summary, cell: B2, value: x}\n      - {sheet: Data, query: a}\n"
            "      - {sheet: Lists, query: a}\n")
        .file("reports/s/a2.sql", "select 1")
        .file("reports/s/s.yml",
              "queries: [a2]\noutput: [{name: w, format: xlsx, template: {file: nowhere.xlsx}}, {name: t, "
              "format: "
              "xlsx, template: {file: text.xlsx}}, {name: l, format: xlsx, template: {file: linked.xlsx}}]\n")
        .file("text.xlsx", "not a workbook")
        .folder("templates");
    // The workbook is a real copy inside the project, unlike the link made below, so its sheets
    // can be read.
    fs::copy_file(template_fixture(), p.path("templates/book.xlsx"));
    // A folder of the name in the project folder is passed over for the file in templates/.
    p.folder("book.xlsx");
    // The link leads to a readable workbook, but one outside the project folder, and is refused
    // for where it leads and not for what it holds.
    fs::create_symlink(template_fixture(), p.path("linked.xlsx"));
    const LoadResult result = p.load({}, pattern_services());
    const std::string findings = p.findings(result);
    // The reason why text.xlsx can't be read is worded by the workbook reader, so it is cut out of
    // the actual findings: from 12 characters after the start of "text.xlsx`: ", the length of
    // that marker, up to the next line break. The rest of that line is still compared exactly.
    EXPECT_EQ(
        findings,
        lines({"error[invalid-template]: reports/r/r.yml: report `r`: template `book.xlsx` has no sheet "
               "`summary` (sheets: Summary, Data, Lists)",
               "error[invalid-template]: reports/r/r.yml: report `r`: template `book.xlsx` has no sheet "
               "`Other` "
               "(sheets: Summary, Data, Lists)",
               "error[missing-template]: reports/s/s.yml: report `s`: template file `nowhere.xlsx` doesn't "
               "exist",
               "error[invalid-template]: reports/s/s.yml: report `s`: can't read template `text.xlsx`: " +
                   findings.substr(findings.find("text.xlsx`: ") + 12,
                                   findings.find('\n', findings.find("text.xlsx`: ")) -
                                       findings.find("text.xlsx`: ") - 12),
               "error[invalid-template]: reports/s/s.yml: report `s`: can't read template `linked.xlsx`: it "
               "leaves the project folder"}));
}

}  // namespace
}  // namespace kiv::testing
