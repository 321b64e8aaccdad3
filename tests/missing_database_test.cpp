// A SQLite profile whose database file isn't there: every command that opens it says which file
// it looked for, and none of them creates it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

TEST(MissingDatabase, NoCommandCreatesItAndEachNamesIt) {
    SampleFolder project;
    kiv_e2e::write_sales_project(project);
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shpo.db}\n");
    // A second report reads the database while its SQL renders.
    project.file("reports/peek/peek.yml", "queries: [peek]\noutput:\n  - {name: peek, format: csv}\n");
    project.file("reports/peek/peek.sql", "{% set r = run_query('select 1 as n') %}select 1 as n\n");
    const std::string missing = (project.root() / "shpo.db").string();
    const std::string message = "can't open the SQLite database `shpo.db`: " + missing + " doesn't exist";
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"validate", "--live"}, 1},
        {{"validate", "-s", "peek"}, 1},
        {{"run", "-s", "sales"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--project-dir", project.path()});
        const auto r = run_kiv(args, {.unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(missing)) << c.args[0];
    }
}

}  // namespace
