// A lookup that ref() writes into the SQL reaches the SQLite source as SQL it runs, and its
// texts, numbers, booleans and dates come out of the run unchanged; a command reads a lookup that
// many Bindings use once.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

void write_lookup_project(const SampleFolder& project, const std::string& rows) {
    kiv_e2e::write_delivered_sales_project(project, "exports/sales.csv");
    project.file("lookups/regions.csv", "code,name,target,active,since\n" + rows);
    project.file("lookups/regions.yml", "columns: {target: integer, active: boolean, since: date}\n");
    project.file("reports/sales/sales.sql",
                 "select code, name, target, active, since from {{ ref('regions') }} order by code\n");
}

TEST(LookupInline, RunsOnSqliteWithEveryKindOfValue) {
    SampleFolder project;
    write_lookup_project(project,
                         "emea,O'Brien \\ Co,250,true,2024-02-29\n"
                         "us,\"United States, \"\"US\"\"\",-5,false,1999-12-31\n"
                         "zz,,,,\n");
    const auto r =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(project.read("exports/sales.csv"),
              "code,name,target,active,since\r\n"
              "emea,O'Brien \\ Co,250,1,2024-02-29\r\n"
              "us,\"United States, \"\"US\"\"\",-5,0,1999-12-31\r\n"
              "zz,,,,\r\n");
}

// Three reports in two Sets each reach one lookup through ref() and lookup(): the load checks it
// and six Bindings render it, with their connections decided first, yet each command opens its
// file once (strace counts every open of kiv and its plugins).
TEST(LookupInline, EachCommandReadsASharedLookupOnce) {
    const std::string strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace) ||
        run_kiv({"-qq", "-o", "/dev/null", "/bin/true"}, {.program = strace}).code != 0)
        GTEST_SKIP() << "strace can't trace processes here";
    SampleFolder project;
    kiv_e2e::write_sales_project(project);
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n"
                 "destinations:\n  files:\n    targets:\n      dev: {type: local}\n");
    project.file("lookups/regions.csv", "code,name\neu,Europe\nus,United States\n");
    project.file("sets.yml", "eu: {vars: {region: eu}}\nus: {vars: {region: us}}\n");
    for (const std::string report : {"sales", "stock", "staff"}) {
        project.file("reports/" + report + "/" + report + ".yml",
                     "queries: [" + report +
                         "]\nsets: [eu, us]\noutput:\n  format: csv\n"
                         "  destination: {profile: files, path: \"out/" +
                         report + "-{{ var('region') }}.csv\"}\n");
        project.file("reports/" + report + "/" + report + ".sql",
                     "select name from {{ ref('regions') }} where code = '{{ var('region') }}'\n"
                     "{% for row in lookup('regions') %}-- {{ row.name }}\n{% endfor %}");
    }
    const std::string lookup = project.path() + "/lookups/regions.csv";
    const SampleFolder traces;
    const std::vector<std::vector<std::string>> commands = {
        {"ls"}, {"validate"}, {"compile", "--set", "all"}, {"run", "--set", "all"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const std::string log = traces.path() + "/opens.log";
        std::vector<std::string> args = {"-f", "-qq", "-e",          "trace=open,openat,openat2",
                                         "-o", log,   KIV_EXECUTABLE};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), {"--project-dir", project.path()});
        // LeakSanitizer can't run in a traced process.
        const auto r = run_kiv(args, {.env = {{"ASAN_OPTIONS", "detect_leaks=0"}},
                                      .unset = kiv_e2e::run_settings_variables,
                                      .program = strace});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::istringstream lines(traces.read("opens.log"));
        int opens = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"" + lookup + "\"") != std::string::npos) ++opens;
        EXPECT_EQ(opens, 1) << traces.read("opens.log");
    }
    EXPECT_EQ(project.read("out/stock-us.csv"), "name\r\nUnited States\r\n");
}

TEST(LookupInline, AnEmptyLookupRunsAndGivesNoRow) {
    SampleFolder project;
    write_lookup_project(project, "");
    const auto r =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(project.read("exports/sales.csv"), "code,name,target,active,since\r\n");
}

}  // namespace
