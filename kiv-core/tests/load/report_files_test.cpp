/*
 * Loads small projects from a temporary folder and compares the text of the loader's findings with
 * the expected text. The tables cover config files that together make up one report, the entries
 * of a report's `queries` list, and files that declare Sets. expect_findings writes a shared base
 * project, adds the files of the case and loads the result. The last test also reads the loaded
 * Sets, since findings alone don't show which values were kept.
 */
#include <gtest/gtest.h>

#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

struct ReportFileCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    // The whole findings text, one finding per line without a final newline; empty means that the
    // load must report nothing, warnings included.
    std::string findings;
};

void expect_findings(const ReportFileCase& c) {
    TempProject p;
    // The SQL file lets a case write `queries: [q]` without bringing its own query, and `base`
    // gives the project one complete report when a case declares none, as the Sets cases do.
    p.file("kiv_project.yml", "name: shop\n")
        .file("reports/q.sql", "select 1\n")
        .file("reports/base/base.yml", "queries: [q]\n");
    for (const auto& [path, text] : c.files) p.file(path, text);
    // Comparing the whole text makes an extra finding or a changed order fail as well as a missing
    // one. `what` tells the cases apart, because a failure has the same source line for all of
    // them.
    EXPECT_EQ(p.findings(p.load({}, pattern_services())), c.findings) << c.what;
}

TEST(ReportFiles, FragmentsGroupAndMerge) {
    const ReportFileCase cases[] = {
        {"a config fragment in the report's folder merges",
         {{"reports/sales/monthly/report.yml", "queries: [q]\n"},
          {"reports/sales/monthly/outputs.yml", "output: {format: csv}\n"}},
         ""},
        {"a fragment named by name: without a declaring file",
         {{"reports/x/extra.yml", "name: weekly\ndescription: d\n"}},
         "error[missing-queries]: reports/x/extra.yml: report `weekly` has no `queries`; a config fragment "
         "must "
         "name a report that declares `queries:`"},
        {"a fragment named by its folder without a declaring file",
         {{"reports/daily/extra.yml", "description: d\n"}},
         "error[missing-queries]: reports/daily/extra.yml: report `daily` has no `queries`"},
        {"three declaring files: one finding naming the first two",
         {{"reports/a/monthly/r.yml", "queries: [q]\n"},
          {"reports/b/monthly/r.yml", "description: x\nqueries: [q]\n"},
          {"reports/c/monthly/r.yml", "queries: [q]\n"}},
         "error[duplicate-report-name]: reports/b/monthly/r.yml:2: report `monthly` is declared in both "
         "reports/a/monthly/r.yml and reports/b/monthly/r.yml; report names must be unique project-wide"},
        {"a key declared twice: the later file is named",
         {{"reports/m/a.yml", "queries: [q]\ndescription: one\n"},
          {"reports/m/b.yml", "tags: [a]\ndescription: two\n"}},
         "error[conflicting-declaration]: reports/m/b.yml:2: `description` for report `m` is declared in "
         "both "
         "reports/m/a.yml and reports/m/b.yml"},
        {"an empty queries list declares queries",
         {{"reports/e/e.yml", "queries: []\n"}},
         "error[missing-queries]: reports/e/e.yml:1: report `e` has an empty `queries` list"},
    };
    for (const ReportFileCase& c : cases) expect_findings(c);
}

TEST(ReportFiles, QueryEntries) {
    const ReportFileCase cases[] = {
        {"a bare name with a file", {{"reports/s/s.yml", "queries: [q]\n"}}, ""},
        {"names that are no bare basenames; a case that matches no file",
         {{"reports/s/s.yml", "queries:\n  - q.sql\n  - sales/q\n  - Q.SQL\n"}},
         "error[invalid-query-name]: reports/s/s.yml:2: report `s`: query `q.sql` must be a bare .sql "
         "basename, "
         "with no path and no extension\n"
         "error[invalid-query-name]: reports/s/s.yml:3: report `s`: query `sales/q` must be a bare .sql "
         "basename, with no path and no extension\n"
         "error[unknown-query]: reports/s/s.yml:4: report `s`: query `Q.SQL` doesn't match any .sql file "
         "under "
         "reports/"},
        {"wrong option values keep the entry",
         {{"reports/s/s.yml",
           "queries:\n"
           "  - query: q\n    profile: '  '\n    tab_name: [a, b]\n    anchor: 3B\n    header: 1\n"
           "  - query: q\n    tab: false\n    tab_name: t\n    autofit: yes please\n    bogus: 1\n"}},
         "error[invalid-field]: reports/s/s.yml:2: report `s`: `profile` of `q` must be a connection name\n"
         "error[invalid-field]: reports/s/s.yml:2: report `s`: `tab_name` of `q` is a list, but one .sql "
         "file "
         "makes one tab; put each tab's query in its own .sql file and list each in `queries:`\n"
         "error[invalid-cell]: reports/s/s.yml:2: report `s`: `anchor` of `q` must be a cell reference like "
         "`A1`\n"
         "error[invalid-field]: reports/s/s.yml:2: report `s`: `header` of `q` must be true or false\n"
         "error[invalid-field]: reports/s/s.yml:7: report `s`: `q` has `tab: false`, so its `tab_name` would "
         "never be used; remove one of them\n"
         "error[invalid-field]: reports/s/s.yml:7: report `s`: `autofit` of `q` must be true or false\n"
         "error[unknown-key]: reports/s/s.yml:11: report `s`: unknown key `bogus` on query `q`"},
        {"entries of other shapes",
         {{"reports/s/s.yml", "queries:\n  - [q]\n  - {tab: true}\n"}},
         "error[invalid-field]: reports/s/s.yml:2: report `s`: `queries` entries must be names or maps\n"
         "error[invalid-field]: reports/s/s.yml:3: report `s`: a `queries` map entry needs a `query:` name"},
        {"queries of another kind",
         {{"reports/s/s.yml", "queries: 3\n"}},
         "error[invalid-field]: reports/s/s.yml:1: report `s`: `queries` must be a list"},
        {"a tab_name that is a number",
         {{"reports/s/s.yml", "queries:\n  - {query: q, tab_name: 5}\n"}},
         "error[invalid-field]: reports/s/s.yml:2: report `s`: `tab_name` of `q` must be a string"},
    };
    for (const ReportFileCase& c : cases) expect_findings(c);
}

TEST(ReportFiles, SetsFiles) {
    const ReportFileCase cases[] = {
        {"a Set declared twice keeps the first",
         {{"sets.yml", "eu:\n  profile: a\n"}, {"z/more_sets.yml", "us: {}\neu:\n  profile: b\n"}},
         "error[duplicate-set]: z/more_sets.yml:2: Set `eu` is also declared in sets.yml"},
        {"wrong values leave the Set declared",
         {{"sets.yml", "eu:\n  profile: 3\n  vars: [a]\n  locale: xx-YY\nus:\n"}},
         "error[invalid-field]: sets.yml:1: Set `eu`: `profile` must be a string\n"
         "error[invalid-locale]: sets.yml:1: Set `eu`: `locale`: unknown locale `xx-YY`; use a language KIV "
         "knows (en, de, fr, it, es, nl, pt, sv, da, nb, no, fi, pl, cs, ja, zh, ko), optionally with a "
         "region "
         "(`de-DE`)\n"
         "error[invalid-field]: sets.yml:1: Set `eu`: `vars` must be a map"},
    };
    for (const ReportFileCase& c : cases) expect_findings(c);

    TempProject p;
    p.file("kiv_project.yml", "name: shop\n").file("sets.yml", "eu:\n  profile: a\n  vars: {x: 1}\nus:\n");
    const LoadResult result = p.load({}, pattern_services());
    // The lines below dereference the project, so the test has to stop here if the load gave none.
    ASSERT_TRUE(result.project);
    const auto& sets = result.project->sets;
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets.at("eu").profile, "a");
    EXPECT_EQ(sets.at("eu").vars.dump(), R"({"x":1})");
    // `us:` has a null value in the YAML, yet it is declared as a Set, just without a profile.
    EXPECT_FALSE(sets.at("us").profile);
}

}  // namespace
}  // namespace kiv::testing
