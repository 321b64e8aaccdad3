// A lookup's inline SQL run by PostgreSQL, whose dialect it is written in (SQLite has no
// column list after a derived table, no `date '...'` literal and no chr()), and read back equal
// cell by cell. A throw-away server runs on a Unix socket in a temporary folder; the test is
// skipped when PostgreSQL is not installed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/tests/interop/lookup_sample.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> postgres_bin() {
    if (std::system("command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1") == 0)
        return fs::path();
    std::error_code error;
    for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", error)) {
        if (fs::exists(version.path() / "bin" / "initdb")) return version.path() / "bin";
    }
    return std::nullopt;
}

struct Output {
    int status = -1;
    std::string text;
};

Output run(const std::string& command) {
    Output output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.text.append(chunk, n);
    output.status = pclose(pipe);
    return output;
}

class PostgresServer {
  public:
    explicit PostgresServer(const fs::path& bin) : bin_(bin) {
        std::string pattern = (fs::temp_directory_path() / "kiv-pg-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        // PostgreSQL refuses to run as root; then an unprivileged user runs it.
        if (::geteuid() == 0) {
            ::chmod(folder_.c_str(), 0777);
            as_user_ = "runuser -u nobody -- ";
        }
        const auto initdb = run(tool("initdb") + " -D " + data() + " -U kiv --auth=trust -E UTF8 -N 2>&1");
        if (initdb.status != 0) {
            failure_ = "initdb failed: " + initdb.text;
            return;
        }
        // A busy machine can take more than pg_ctl's usual minute to start a server.
        const auto started =
            run(tool("pg_ctl") + " -D " + data() + " -l " + (folder_ / "server.log").string() +
                " -w -t 300 -o \"-k " + folder_.string() + " -c listen_addresses=''\" start 2>&1");
        if (started.status != 0) failure_ = "the server didn't start: " + started.text;
        started_ = started.status == 0;
    }
    ~PostgresServer() {
        if (started_) run(tool("pg_ctl") + " -D " + data() + " -m immediate stop >/dev/null 2>&1");
        fs::remove_all(folder_);
    }
    const std::string& failure() const { return failure_; }

    // The statement's output in unaligned form, or the failure with psql's messages.
    Output query(const std::string& sql) const {
        const fs::path file = folder_ / "query.sql";
        std::ofstream(file) << sql;
        ::chmod(file.c_str(), 0644);
        return run(tool("psql") + " -h " + folder_.string() +
                   " -U kiv -d postgres -AtX -v ON_ERROR_STOP=1 -f " + file.string() + " 2>&1");
    }

  private:
    std::string tool(const char* name) const {
        return as_user_ + (bin_.empty() ? name : (bin_ / name).string());
    }
    std::string data() const { return (folder_ / "data").string(); }

    fs::path bin_;
    fs::path folder_;
    std::string as_user_;
    std::string failure_;
    bool started_ = false;
};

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
