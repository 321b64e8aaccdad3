// A lookup's Arrow batch loaded into the SQLite source plugin, started through the host's
// calls, and read back equal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kiv-core/src/lookups/lookup_arrow.h"
#include "kiv-core/src/rows/row_collector.h"
#include "kiv-core/tests/interop/lookup_sample.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/source_session.h"

namespace kiv {
namespace {

PluginLogSink quiet_sink() {
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [](std::string_view, std::string_view) {});
}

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

TEST(LookupSqlite, TheLoadedTableReadsBackEqual) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-lookup-sqlite-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const LookupTable table = testing::every_type_lookup();
    auto batch = build_lookup_table(table);
    ASSERT_TRUE(batch) << batch.error().message;

    auto process = plugin_handshake(SQLITE_PLUGIN_EXECUTABLE, std::nullopt, quiet_sink(), std::nullopt);
    ASSERT_TRUE(process) << fmt_plugin_error(process.error());
    std::ofstream(folder / "lookups.db").flush();  // an empty database
    auto opened = open_connection(*process, Json{{"path", (folder / "lookups.db").string()}}, false);
    ASSERT_TRUE(opened) << fmt_plugin_error(opened.error());
    auto loaded = await_loaded_reply(*process, "rates", batch->schema, {*batch});
    ASSERT_TRUE(loaded) << fmt_plugin_error(loaded.error());

    RowCollector collector;
    auto rows = await_execute_reply(*process, "select * from " + loaded->relation, std::nullopt,
                                    [&](arrow::RecordBatch batch) { collect_rows(collector, batch); });
    ASSERT_TRUE(rows) << fmt_plugin_error(rows.error());
    ASSERT_EQ(collector.rows.size(), table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            testing::expect_cell(table.rows[r][c], as_loaded(collector.rows[r][c], table.types[c]),
                                 "row " + std::to_string(r) + ", column " + table.columns[c]);
        }
    }
    close_plugin(std::move(*process));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kiv
