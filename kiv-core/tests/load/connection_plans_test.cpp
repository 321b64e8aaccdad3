/*
 * Writes small projects to a temporary folder, loads them and checks which connection profiles
 * their queries end up with and which findings are reported. The first test skips loading and
 * hands hand-built query lists to the functions that collect distinct profiles and dependencies.
 * The other two compare the whole findings text, then open the loaded project to see what was
 * stored there instead of being reported.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/query_lists.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

TEST(ConnectionPlans, DistinctProfilesAndDependencies) {
    // The profiles run a, none, b, a, so the expected list holds `a` once, at its first place, and
    // queries without a profile add nothing. `s.b` is in both q1 and q3 and is likewise listed
    // once.
    const std::vector<ResolvedQuery> resolved = {{"q1", {"s.a", "s.b"}, std::nullopt, "a"},
                                                 {"q2", {}, std::nullopt, std::nullopt},
                                                 {"q3", {"s.b", "s.c"}, std::nullopt, "b"},
                                                 {"q4", {}, std::nullopt, "a"}};
    EXPECT_EQ(distinct_query_profiles(resolved), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(distinct_query_dependencies(resolved), (std::vector<std::string>{"s.a", "s.b", "s.c"}));
    std::vector<Query> queries(4);
    queries[0].profile = "a";
    queries[2].profile = "b";
    queries[3].profile = "a";
    EXPECT_EQ(distinct_query_profiles(queries), (std::vector<std::string>{"a", "b"}));
}

TEST(ConnectionPlans, FindingsFilteredAndEveryBindingPlanned) {
    TempProject p;
    // `r` is bound to Sets a and b, so `ok`, which has no profile, is reported once per Set.
    // `other` gets its profile from an expression that renders 'ma' ~ 'in' to `main`, so it isn't
    // reported.
    p.file("kiv_project.yml", "name: shop\n")
        .file("profiles.yml", "connections:\n  main: {targets: {dev: {type: duckdb}}}\n")
        .file("sets.yml", "a: {}\nb: {}\n")
        // broken.sql already has its syntax error: its render failure and the missing connection
        // on its file are not reported again.
        .file("reports/r/r.yml",
              "queries: [ok, {query: broken, profile: main}, {query: setup, tab: false, profile: main}, "
              "{query: other, profile: \"{{ 'ma' ~ 'in' }}\"}]\nsets: [a, b]\n")
        .file("reports/r/ok.sql", "select 1\n")
        .file("reports/r/broken.sql", "select {{ x\n")
        .file("reports/r/setup.sql", "create temp table t as select 1\n")
        .file("reports/r/other.sql", "select 2\n")
        .file("reports/s/s.yml", "queries: [fails]\nprofile: main\n")
        .file("reports/s/fails.sql", "select {{ 1 // 0 }} {{ nothing() }}\n");
    const LoadResult result = p.load();
    const std::string findings = p.findings(result);
    const std::string no_connection =
        " has no connection: give it `profile:`, use a source with a `profile:`, or give the report one "
        "(`profile:` on the report or Set, a folder's `+profile`, or `default_profile` in kiv_project.yml)";
    // `fails` in report `s` has no line here although it can't be rendered: that finding is stored
    // in `render_findings`, checked below.
    EXPECT_EQ(
        findings,
        lines({"error[jinja-syntax]: reports/r/broken.sql:1: Jinja syntax error: unexpected end of "
               "template, expected '}}'",
               "error[no-connection]: reports/r/r.yml: report `r`, Set `a`: query `ok`" + no_connection,
               "error[no-connection]: reports/r/r.yml: report `r`, Set `b`: query `ok`" + no_connection}))
        << findings;
    ASSERT_TRUE(result.project);
    const Project& project = *result.project;
    for (const Report& report : project.reports)
        for (const Set& set : report.sets) EXPECT_TRUE(set.connections) << report.name;
    // A render failure on a file without earlier errors is kept with its report.
    ASSERT_TRUE(project.render_findings.contains("s"));
    // The file has two faulty expressions, a division by zero and an unknown function, yet one
    // finding is expected.
    EXPECT_EQ(project.render_findings.at("s").size(), 1u);
    EXPECT_EQ(project.render_findings.at("s").begin()->code, DiagnosticCode::parse_failed);
    EXPECT_FALSE(project.render_findings.contains("r"));
    const Set& a = project.reports.at(0).sets.at(0);
    EXPECT_EQ(distinct_query_profiles(a.connections->queries), (std::vector<std::string>{"main"}));
}

// A query that refs another query renders while connections are decided as it does in the run.
TEST(ConnectionPlans, RefOfAnotherQueryRenders) {
    TempProject p;
    // `default_profile` gives `totals` its connection. `base` isn't listed under `queries:` and is
    // reached through `ref` alone.
    p.file("kiv_project.yml", "name: shop\ndefault_profile: main\n")
        .file("profiles.yml", "connections:\n  main: {targets: {dev: {type: duckdb}}}\n")
        .file("reports/r/r.yml", "queries: [totals]\n")
        .file("reports/r/base.sql", "select 1 as n\n")
        .file("reports/r/totals.sql", "select sum(n) from {{ ref('base') }}\n");
    const LoadResult result = p.load();
    EXPECT_EQ(p.findings(result), "");
    ASSERT_TRUE(result.project);
    EXPECT_TRUE(result.project->render_findings.empty());
}

}  // namespace
}  // namespace kiv::testing
