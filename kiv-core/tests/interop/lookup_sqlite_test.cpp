// A lookup's Arrow batch loaded into the SQLite source plugin, started through the host's
// calls, and its inline SQL run by the same plugin; both read back equal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kiv-core/src/lookups/lookup_arrow.h"
#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/src/results/row_collector.h"
#include "kiv-core/tests/interop/lookup_sample.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/host/source_session.h"

namespace kiv {
namespace {

// SQLite keeps booleans as integers and dates as their texts; the plugin reads them back so.
nlohmann::ordered_json as_loaded(const nlohmann::ordered_json& value, LookupColumnType type) {
    if (value.is_null()) return value;
    switch (type) {
        case LookupColumnType::integer:
            return std::to_string(value.get<std::int64_t>());
        case LookupColumnType::boolean:
            return value.get<std::int64_t>() != 0;
        default:
            return value;
    }
}

// Starts the plugin on an empty database in a folder of its own, removed at the end.
class SqlitePlugin {
  public:
    SqlitePlugin() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-lookup-sqlite-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        std::ofstream(folder_ / "lookups.db").flush();  // an empty database
        auto started =
            plugin_handshake(SQLITE_PLUGIN_EXECUTABLE, std::nullopt, discard_plugin_log(), std::nullopt);
        if (!started) {
            failure_ = fmt_plugin_error(started.error());
            return;
        }
        process_.emplace(std::move(*started));
        auto opened = open_connection(*process_, Json{{"path", (folder_ / "lookups.db").string()}}, false);
        if (!opened) failure_ = fmt_plugin_error(opened.error());
    }
    ~SqlitePlugin() {
        if (process_) close_plugin(std::move(*process_));
        std::filesystem::remove_all(folder_);
    }
    const std::string& failure() const { return failure_; }
    PluginProcess& process() { return *process_; }

    Json select(const std::string& sql, std::string& error) {
        RowCollector collector;
        auto rows = await_execute_reply(*process_, sql, std::nullopt,
                                        [&](arrow::RecordBatch batch) { collect_rows(collector, batch); });
        if (!rows) error = fmt_plugin_error(rows.error());
        return collector.rows;
    }

  private:
    std::filesystem::path folder_;
    std::optional<PluginProcess> process_;
    std::string failure_;
};

void expect_table(const LookupTable& table, const Json& rows) {
    ASSERT_EQ(rows.size(), table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            testing::expect_cell(table.rows[r][c], as_loaded(rows[r][c], table.types[c]),
                                 "row " + std::to_string(r) + ", column " + table.columns[c]);
        }
    }
}

// SQLite reads the inline form written for it: every type, quotes, backslashes, the extreme
// integers, and no row at all.
TEST(LookupSqlite, TheInlineSqlReadsBackEqual) {
    SqlitePlugin plugin;
    ASSERT_EQ(plugin.failure(), "");
    const LookupTable table = testing::every_type_lookup();
    std::string error;
    const auto rows = plugin.select(
        "select label, count, rate, active, since from " + lookup_inline_sql(table, InlineForm::sqlite),
        error);
    ASSERT_EQ(error, "");
    expect_table(table, rows);

    LookupTable empty = table;
    empty.rows.clear();
    const auto none = plugin.select("select count(*) as n, min(l.label) as m from " +
                                        lookup_inline_sql(empty, InlineForm::sqlite) + " as l",
                                    error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0][0], 0);
    EXPECT_EQ(none[0][1], nullptr);
}

TEST(LookupSqlite, TheLoadedTableReadsBackEqual) {
    SqlitePlugin plugin;
    ASSERT_EQ(plugin.failure(), "");
    const LookupTable table = testing::every_type_lookup();
    auto batch = build_lookup_table(table);
    ASSERT_TRUE(batch) << batch.error().message;
    auto loaded = await_loaded_reply(plugin.process(), "rates", batch->schema, {*batch});
    ASSERT_TRUE(loaded) << fmt_plugin_error(loaded.error());
    std::string error;
    const auto rows = plugin.select("select * from " + loaded->relation, error);
    ASSERT_EQ(error, "");
    expect_table(table, rows);
}

}  // namespace
}  // namespace kiv
