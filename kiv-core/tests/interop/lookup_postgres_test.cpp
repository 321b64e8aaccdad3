// A lookup's inline SQL run by PostgreSQL, whose dialect it is written in (SQLite has no
// column list after a derived table, no `date '...'` literal and no chr()), and read back equal
// cell by cell, on a throw-away server.

#include <gtest/gtest.h>

#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/tests/interop/lookup_sample.h"
#include "kiv-core/tests/interop/postgres_server.h"

namespace kiv {
namespace {

using testing::postgres_bin;
using testing::PostgresServer;

// PostgreSQL's JSON gives integers and numerics as numbers and dates as "YYYY-MM-DD".
nlohmann::ordered_json as_selected(const nlohmann::ordered_json& value, LookupColumnType type) {
    if (type == LookupColumnType::integer && value.is_number_integer()) return value.dump();
    return value;
}

TEST(LookupPostgres, TheInlineSqlReadsBackEqual) {
    const auto bin = postgres_bin();
    if (!bin) GTEST_SKIP() << "PostgreSQL is not installed";
    PostgresServer server(*bin);
    ASSERT_EQ(server.failure(), "");

    const LookupTable table = testing::every_type_lookup();
    const auto selected = server.query("select json_agg(l) from " + lookup_inline_sql(table) + " as l;");
    ASSERT_EQ(selected.status, 0) << selected.text;
    const auto rows = nlohmann::ordered_json::parse(selected.text);
    ASSERT_EQ(rows.size(), table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), table.columns.size());
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            testing::expect_cell(table.rows[r][c], as_selected(rows[r][table.columns[c]], table.types[c]),
                                 "row " + std::to_string(r) + ", column " + table.columns[c]);
        }
    }

    // Without rows the statement keeps its columns and gives none.
    LookupTable empty = table;
    empty.rows.clear();
    const auto none =
        server.query("select count(*), min(l.label) from " + lookup_inline_sql(empty) + " as l;");
    EXPECT_EQ(none.text, "0|\n");
}

}  // namespace
}  // namespace kiv
