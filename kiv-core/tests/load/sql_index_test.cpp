#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kiv-core/src/load/ref_cycles.h"
#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

struct SqlIndexCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string findings;
};

std::string load_findings_with(const std::vector<std::pair<std::string, std::string>>& files) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\n");
    for (const auto& [path, text] : files) p.file(path, text);
    return p.findings(p.load({}, pattern_services()));
}

TEST(SqlIndex, NamesLookupsAndRefs) {
    const SqlIndexCase cases[] = {
        {"three files of one name: one finding listing all, naming the second",
         {{"reports/a/x.sql", "select 1"}, {"reports/b/x.sql", "select 1"}, {"reports/c/x.sql", "select 1"}},
         "error[duplicate-sql-name]: reports/b/x.sql: `x.sql` exists more than once: reports/a/x.sql, "
         "reports/b/x.sql, reports/c/x.sql; .sql basenames must be unique project-wide"},
        {"a lookup named like a .sql file is still loaded",
         {{"reports/codes.sql", "select 1"}, {"lookups/codes.csv", "code\nde\n"}},
         "error[duplicate-ref-name]: lookups/codes.csv: lookup `codes` has the same name as "
         "reports/codes.sql; `ref()` names must be unique\n"
         "warning[unmanaged-report]: reports/codes.sql: `codes` is an unmanaged report (no YAML lists it in "
         "`queries:`); unmanaged reports are for quick tests — add a YAML to make it a managed report"},
        {"ref() to a lookup, a .sql name and nothing, in reports and macros",
         {{"lookups/codes.csv", "code\nde\n"},
          {"reports/a.sql", "select * from {{ ref('codes') }}\njoin {{ ref(\"b\") }}\n"},
          {"reports/b.sql", "select 1"},
          {"macros/m.sql", "{% macro m() %}\n{{ ref('nowhere') }}{{ ref('a') }}\n{% endmacro %}"}},
         "error[unknown-ref]: macros/m.sql:2: `ref('nowhere')`: there's no `nowhere.sql` under reports/ and "
         "no "
         "lookup `nowhere` under lookups/"},
        {"macro files make no edges, so they form no cycle",
         {{"reports/a.sql", "select 1"},
          {"macros/x.sql", "{{ ref('a') }}{{ ref('x') }}"},
          {"macros/y.sql", "{{ ref('a') }}"}},
         "error[unknown-ref]: macros/x.sql:1: `ref('x')`: there's no `x.sql` under reports/ and no lookup "
         "`x` "
         "under lookups/"},
        {"a file that refers to itself",
         {{"reports/a.sql", "select\n{{ ref('a') }}"}},
         "error[ref-cycle]: reports/a.sql:2: `ref()` cycle: a → a"},
        {"a → b → c → a is reported once, at the file that closes it",
         {{"reports/a.sql", "{{ ref('b') }}"},
          {"reports/b.sql", "{{ ref('c') }}"},
          {"reports/c.sql", "select\n\n{{ ref('a') }}"}},
         "error[ref-cycle]: reports/c.sql:3: `ref()` cycle: a → b → c → a"},
        {"two cycles over one set of names in another order: the set once",
         {{"reports/a.sql", "{{ ref('b') }}\n{{ ref('c') }}"},
          {"reports/b.sql", "{{ ref('c') }}\n{{ ref('a') }}"},
          {"reports/c.sql", "{{ ref('a') }}\n{{ ref('b') }}"}},
         "error[ref-cycle]: reports/b.sql:2: `ref()` cycle: a → b → a\n"
         "error[ref-cycle]: reports/c.sql:1: `ref()` cycle: a → b → c → a\n"
         "error[ref-cycle]: reports/c.sql:1: `ref()` cycle: a → c → a\n"
         "error[ref-cycle]: reports/c.sql:2: `ref()` cycle: b → c → b"},
    };
    for (const SqlIndexCase& c : cases) EXPECT_EQ(load_findings_with(c.files), c.findings) << c.what;
}

TEST(SqlIndex, ProjectKeepsEveryFileOfAName) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\n").file("reports/a/x.sql", "").file("reports/b/x.sql", "");
    const LoadResult result = p.load({}, pattern_services());
    ASSERT_TRUE(result.project);
    const std::vector<std::string> files{"reports/a/x.sql", "reports/b/x.sql"};
    EXPECT_EQ(result.project->sql_files.at("x"), files);
}

// The search as the rule words it: every path without a repeated name, from every name, with
// nothing remembered across edges.
std::vector<RefCycle> plain_search(const RefGraph& graph) {
    std::vector<RefCycle> cycles;
    std::set<std::vector<std::string>> reported;
    std::vector<std::string> path;
    auto visit = [&](auto& self, const std::string& name) -> void {
        for (const RefEdge& edge : graph.at(name)) {
            auto on_path = std::find(path.begin(), path.end(), edge.target);
            if (on_path != path.end()) {
                std::vector<std::string> names(on_path, path.end());
                std::vector<std::string> sorted = names;
                std::sort(sorted.begin(), sorted.end());
                if (!reported.insert(sorted).second) continue;
                names.push_back(edge.target);
                cycles.push_back({names, path.back(), edge.line});
                continue;
            }
            if (!graph.contains(edge.target)) continue;
            path.push_back(edge.target);
            self(self, edge.target);
            path.pop_back();
        }
    };
    for (const auto& [name, edges] : graph) {
        path = {name};
        visit(visit, name);
    }
    return cycles;
}

TEST(RefCycles, SameCyclesAsTheSearchOfEveryPath) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const int count = 2 + static_cast<int>(random() % 6);
        RefGraph graph;
        for (int from = 0; from < count; ++from) {
            auto& edges = graph[fmt::format("n{}", from)];
            for (int to = 0; to < count + 1; ++to) {
                // n{count} has no calls of its own; some pairs call twice.
                if (random() % 3 == 0) edges.push_back({fmt::format("n{}", to), random() % 9 + 1});
                if (random() % 11 == 0) edges.push_back({fmt::format("n{}", to), random() % 9 + 1});
            }
        }
        const auto expected = plain_search(graph);
        const RefCycleSearch found = find_ref_cycles(graph);
        EXPECT_FALSE(found.stopped);
        ASSERT_EQ(found.cycles.size(), expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(found.cycles[i].names, expected[i].names) << round;
            EXPECT_EQ(found.cycles[i].closing_name, expected[i].closing_name) << round;
            EXPECT_EQ(found.cycles[i].line, expected[i].line) << round;
        }
    }
}

TEST(RefCycles, DenseGraphStopsAtItsLimitWithTheFirstCycles) {
    RefGraph graph;
    for (int from = 0; from < 30; ++from) {
        for (int to = 0; to < 30; ++to) {
            if (to != from) graph[fmt::format("s{:02}", from)].push_back({fmt::format("s{:02}", to), 1});
        }
    }
    const RefCycleSearch found = find_ref_cycles(graph, {.max_cycles = 5, .max_steps = 1'000'000});
    EXPECT_TRUE(found.stopped);
    ASSERT_EQ(found.cycles.size(), 5u);
    const std::vector<std::string> first{"s00", "s01", "s00"};
    const std::vector<std::string> second{"s00", "s01", "s02", "s00"};
    const std::vector<std::string> third{"s01", "s02", "s01"};
    EXPECT_EQ(found.cycles[0].names, first);
    EXPECT_EQ(found.cycles[1].names, second);
    EXPECT_EQ(found.cycles[2].names, third);
}

TEST(RefCycles, LimitIsAFindingInTheLoad) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\n");
    for (int from = 0; from < 30; ++from) {
        std::string text;
        for (int to = 0; to < 30; ++to) {
            if (to != from) text += fmt::format("{{{{ ref('s{:02}') }}}}\n", to);
        }
        p.file(fmt::format("reports/s{:02}.sql", from), text);
    }
    const LoadResult result = p.load({}, pattern_services());
    std::size_t cycles = 0;
    for (const Diagnostic& d : result.diagnostics) cycles += d.code == DiagnosticCode::ref_cycle;
    EXPECT_EQ(cycles, 101u);
    EXPECT_EQ(result.diagnostics.entries().back().message,
              "`ref()` cycle search stopped after 100 cycles; there are more, break these first");
}

}  // namespace
}  // namespace kiv::testing

namespace kiv::testing {
namespace {

// The built load reads `ref()` calls with the template side's own scanner.
TEST(SqlIndex, BuiltScansFindTheSameCalls) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\n")
        .file("reports/a.sql", "{{ ref('b') }}")
        .file("reports/b.sql", "select\n{{ ref( \"a\" ) }} {{ ref('nowhere') }}");
    EXPECT_EQ(p.findings(p.load()),
              "error[unknown-ref]: reports/b.sql:2: `ref('nowhere')`: there's no `nowhere.sql` under "
              "reports/ and no "
              "lookup `nowhere` under lookups/\n"
              "error[ref-cycle]: reports/b.sql:2: `ref()` cycle: a → b → a");
}

}  // namespace
}  // namespace kiv::testing
