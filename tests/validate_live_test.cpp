// `kiv validate --live` against a real SQLite database: every rendered statement is checked by
// the source without being run, and under `--json` the document stays alone on standard output.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

const kiv_e2e::Options live_env{.unset = {"KIV_TIMEZONE", "KIV_RUN_AT", "KIV_RUN_DATE", "KIV_TARGET",
                                          "KIV_TARGET_PATH", "KIV_PROFILES_DIR"}};

// A database with one table, and a report whose query reads it.
void write_shop_project(const SampleFolder& project, const std::string& query) {
    project.install_plugins();
    const std::string database = (project.root() / "shop.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(
            db, "create table sales (region text, amount integer); insert into sales values ('north', 3);",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml", "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: '" +
                                     database + "'}\n");
    project.file("reports/sales/sales.yml", "queries: [sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/sales.sql", query);
}

kiv_e2e::Result validate_live(const SampleFolder& project, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"validate", "--live", "--project-dir", project.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kiv(args, live_env);
}

// The offline checks pass both queries; only the database knows that the column is missing.
TEST(ValidateLive, TheSourceChecksEveryStatement) {
    struct Case {
        const char* query;
        int code;
        const char* finding;  // in the checking pass's lines
        const char* closing;
    };
    const Case cases[] = {
        {"select region, sum(amount) as total from sales group by region\n", 0, "Checked",
         "1 succeeded, 0 failed"},
        {"select nope from sales\n", 1, "no such column: nope", "0 succeeded, 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        SampleFolder project;
        write_shop_project(project, c.query);
        const auto r = validate_live(project);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find("Validation passed: 0 errors, 0 warnings\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Finished  'validate --live'"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.closing), std::string::npos) << r.out;
        // Checked, never run: nothing was recorded or delivered.
        EXPECT_FALSE(project.exists("target/run"));
    }
}

TEST(ValidateLive, JsonDocumentIsAllOfStandardOutput) {
    struct Case {
        const char* query;
        int code;
        const char* closing;
    };
    const Case cases[] = {
        {"select region from sales\n", 0, "1 succeeded, 0 failed"},
        {"select nope from sales\n", 1, "0 succeeded, 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        SampleFolder project;
        write_shop_project(project, c.query);
        const auto r = validate_live(project, {"--json"});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        ASSERT_TRUE(nlohmann::ordered_json::accept(r.out)) << r.out;
        EXPECT_EQ(nlohmann::ordered_json::parse(r.out)["ok"], true);
        // The checking pass reports on standard error.
        EXPECT_NE(r.err.find("Finished  'validate --live'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.closing), std::string::npos) << r.err;
    }
}

}  // namespace
