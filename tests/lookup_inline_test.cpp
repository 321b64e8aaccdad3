// A lookup that ref() writes into the SQL reaches the SQLite source as SQL it runs, and its
// texts, numbers, booleans and dates come out of the run unchanged.
#include <gtest/gtest.h>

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

TEST(LookupInline, AnEmptyLookupRunsAndGivesNoRow) {
    SampleFolder project;
    write_lookup_project(project, "");
    const auto r =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(project.read("exports/sales.csv"), "code,name,target,active,since\r\n");
}

}  // namespace
