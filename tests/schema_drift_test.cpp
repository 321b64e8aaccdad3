// The drift check of `kiv run` over the months of a real SQLite table: rows that show no type of a
// column (none at all, or only nulls where SQLite types an expression by its values) are no drift
// and leave the reference as it was, or untyped on a first run; a type that the rows do show still
// is drift.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

void write_orders_project(const SampleFolder& project) {
    kiv_e2e::write_delivered_sales_project(project, "exports/sales.csv");
    const std::string database = (project.root() / "shop.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "create table orders (region text, month text, discount real);"
                           "insert into orders values ('north', '2025-02', 1.5), ('north', '2025-02', null),"
                           " ('south', '2025-03', null);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // `orders` and `discount` are expressions, which SQLite gives no declared type.
    project.file("reports/sales/sales.sql",
                 "select region, count(*) as orders, sum(discount){{ var('then', '') }} as discount\r\n"
                 "from orders where month = '{{ var('month') }}' group by region order by region\n");
}

std::string snapshot_types(const SampleFolder& project) {
    const auto snapshot =
        nlohmann::json::parse(project.read("target/schema/sales/default/last_success.json"));
    std::string types;
    for (const auto& column : snapshot["result_sets"][0]["columns"])
        types += column["name"].get<std::string>() + ":" + column.value("type", "-") + " ";
    return types;
}

const kiv_e2e::Options run_env{.unset = kiv_e2e::run_settings_variables};

// One successful run of a month: the file it delivers (none: not looked at) and the snapshot's types.
struct MonthRun {
    const char* month;
    const char* csv;
    const char* types;
};

void run_months(const SampleFolder& project, std::initializer_list<MonthRun> runs) {
    for (const MonthRun& run : runs) {
        const auto r = run_kiv(
            {"run", "--project-dir", project.path(), "--var", std::string("month=") + run.month}, run_env);
        EXPECT_EQ(r.code, 0) << run.month << "\n" << r.out << r.err;
        if (run.csv) {
            EXPECT_EQ(project.read("exports/sales.csv"), run.csv) << run.month;
        }
        EXPECT_EQ(snapshot_types(project), run.types) << run.month;
    }
}

TEST(RunSchemaDrift, RowsThatShowNoTypeAreNoDrift) {
    SampleFolder project;
    write_orders_project(project);
    const char* reference = "region:Utf8 orders:Int64 discount:Float64 ";
    run_months(project,
               {
                   {"2025-02", "region,orders,discount\r\nnorth,2,1.5\r\n", reference},
                   {"2025-01", "region,orders,discount\r\n", reference},              // no rows
                   {"2025-03", "region,orders,discount\r\nsouth,1,\r\n", reference},  // a null discount
                   {"2025-02", "region,orders,discount\r\nnorth,2,1.5\r\n", reference},
               });

    const auto text = run_kiv(
        {"run", "--project-dir", project.path(), "--var", "month=2025-02", "--var", "then= || ''"}, run_env);
    EXPECT_EQ(text.code, 1) << text.out << text.err;
    EXPECT_NE(
        text.out.find("schema drift since the last successful run: `sales`: column `discount` changed type "
                      "from Float64 to Utf8;"),
        std::string::npos)
        << text.out;
    EXPECT_EQ(snapshot_types(project), reference);
}

TEST(RunSchemaDrift, AFirstRunThatShowsNoTypeSetsNone) {
    SampleFolder project;
    write_orders_project(project);
    run_months(project, {
                            {"2025-01", nullptr, "region:- orders:- discount:- "},         // no rows
                            {"2025-03", nullptr, "region:Utf8 orders:Int64 discount:- "},  // a null discount
                            {"2025-02", nullptr, "region:Utf8 orders:Int64 discount:Float64 "},
                        });
}

}  // namespace
