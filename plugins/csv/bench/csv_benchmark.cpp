// The CSV plugin against `sqlite3 -csv` on the same rows: an id, a name, a price and a day.
// sqlite3 reads its database and writes CSV to a file; the plugin is fed the same rows from a
// spool file (Arrow IPC, batches of 65,536 rows) through the write conversation, as the run
// engine feeds it, and writes its CSV file. Both are timed from start to a written file.
// KIV_BENCH_ROWS sets the row count (10 million by default); the data is built once into
// build/.../csv-bench-data and kept for later runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/file_writer.h"

// Passed to `posix_spawnp`, so that sqlite3 runs with this process's environment. POSIX leaves its
// declaration to the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t batch_rows = 65536;
// Arrow's date32 counts days from 1970-01-01.
constexpr std::int32_t first_day = 19723;  // 2024-01-01

std::int64_t row_count() {
    const char* rows = std::getenv("KIV_BENCH_ROWS");
    return rows ? std::atoll(rows) : 10'000'000;
}

// The row count is part of the path, so a run with another count builds its own data instead of
// reusing files of the wrong size.
fs::path data_folder() {
    auto folder = fs::path(KIV_BINARY_DIR) / "csv-bench-data" / std::to_string(row_count());
    fs::create_directories(folder);
    return folder;
}

// Builds under a `.part` name and renames at the end, so a file under the final name is a finished
// one and the check for its existence is enough to reuse it.
void build_database(const fs::path& path) {
    if (fs::exists(path)) return;
    sqlite3* db = nullptr;
    sqlite3_open((path.string() + ".part").c_str(), &db);
    // The recursive query counts from 0 to `row_count() - 1`. Its expressions must stay in step
    // with `make_batch`, or the two benchmarks no longer write the same rows.
    auto sql =
        "CREATE TABLE t (id INTEGER, name TEXT, price REAL, day TEXT);"
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(row_count() - 1) +
        ") INSERT INTO t SELECT i, 'name-' || i, i * 0.25, date('2024-01-01', '+' || (i % 366) || ' days')"
        " FROM s;";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) std::abort();
    sqlite3_close(db);
    fs::rename(path.string() + ".part", path);
}

// Builds the rows `first` to `first + count - 1` from their index alone, by the same formulas as
// the SQL above: row 366 is named "name-366", costs 91.5 and has the day 2024-01-01 again.
arrow::RecordBatch make_batch(const std::shared_ptr<const arrow::Schema>& schema, std::int64_t first,
                              std::int64_t count) {
    arrow::Int64Builder ids;
    arrow::Utf8Builder names;
    arrow::Float64Builder prices;
    arrow::Date32Builder days;
    for (std::int64_t i = first; i < first + count; ++i) {
        ids.append(i);
        names.append("name-" + std::to_string(i));
        prices.append(static_cast<double>(i) * 0.25);
        // 2024 has 366 days, so the days run through the whole year and start over.
        days.append(first_day + static_cast<std::int32_t>(i % 366));
    }
    return arrow::make_record_batch(schema,
                                    {ids.finish(), names.finish().value(), prices.finish(), days.finish()})
        .value();
}

void build_spool(const fs::path& path) {
    if (fs::exists(path)) return;
    auto schema = std::make_shared<const arrow::Schema>(
        arrow::Schema{{arrow::field("id", arrow::int64()), arrow::field("name", arrow::utf8()),
                       arrow::field("price", arrow::float64()), arrow::field("day", arrow::date32())}});
    auto writer = arrow::FileWriter::create(path.string() + ".part", schema).value();
    // The last batch holds what is left: 10,000,000 rows make 152 full batches and one of 38,528.
    for (std::int64_t first = 0; first < row_count(); first += batch_rows)
        if (!writer->append(make_batch(schema, first, std::min(batch_rows, row_count() - first))))
            std::abort();
    if (!writer->finish()) std::abort();
    fs::rename(path.string() + ".part", path);
}

void BM_SqliteCli(benchmark::State& state) {
    auto database = data_folder() / "rows.db";
    // Done before the loop, so building the data isn't timed.
    build_database(database);
    auto out = data_folder() / "sqlite.csv";
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to the file and empties it first, so that each
        // iteration writes from the start.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // `argv` takes pointers to mutable characters, so the arguments live in local strings that
        // last beyond the spawn call.
        std::string program = "sqlite3", csv = "-csv", header = "-header", db = database.string(),
                    sql = "SELECT * FROM t";
        char* argv[] = {program.data(), csv.data(), header.data(), db.data(), sql.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ) != 0) std::abort();
        int status = 0;
        // The wait belongs to the timed work: the spawn returns as soon as the child exists, long
        // before the CSV is written.
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sqlite3 failed");
    }
    state.SetItemsProcessed(state.iterations() * row_count());
    state.counters["csv_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_CsvPlugin(benchmark::State& state) {
    auto spool = data_folder() / "rows.arrow";
    build_spool(spool);
    auto out = data_folder() / "plugin.csv";
    auto quiet = kiv::discard_plugin_log();
    for (auto _ : state) {
        // The handshake is inside the loop, so starting the plugin is timed as starting sqlite3
        // is.
        auto started = kiv::plugin_handshake(CSV_PLUGIN_EXECUTABLE, std::nullopt, quiet, std::nullopt);
        if (!started) {
            state.SkipWithError(kiv::fmt_plugin_error(started.error()).c_str());
            return;
        }
        auto plugin = std::move(*started);
        // Opened again for each iteration, so reading the spool counts for the plugin as reading
        // the database counts for sqlite3.
        auto reader = arrow::FileReader::open(spool.string()).value();
        if (!kiv::send_write_request(plugin, out.string(), "csv", kiv::Json::object(), {{"rows", "rows"}},
                                     std::nullopt))
            std::abort();
        // Reads and sends one batch at a time, so the whole spool needn't be held in memory.
        for (std::size_t i = 0; i < reader->num_batches(); ++i)
            if (!kiv::send_result_sets(plugin, reader->read_batch(i).value())) std::abort();
        // The result set must be ended before the write is finished: the plugin reads frames until
        // that end and only then waits for the finish.
        if (!kiv::send_request(plugin, kiv::request::ResultSetEnd{}) || !kiv::finish_write(plugin))
            std::abort();
        kiv::close_plugin(std::move(plugin));
    }
    state.SetItemsProcessed(state.iterations() * row_count());
    state.counters["csv_bytes"] = static_cast<double>(fs::file_size(out));
}

// Real time, because the work is done in child processes, whose CPU time the benchmark's own clock
// wouldn't show. The count is fixed at 3, as each iteration writes the whole file.
BENCHMARK(BM_SqliteCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CsvPlugin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
