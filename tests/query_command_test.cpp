// `kiv query` through the scripted source plugin: what it refuses with nothing run and nothing
// written, how it opens the connection, the rows document it writes, and its output file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/scripted_project.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::Json;
using kiv_e2e::Result;
using kiv_e2e::ScriptedProject;

// These tests drive `kiv query` end to end against a plugin whose answers are scripted per SQL
// text. A test sets up the connection `warehouse`, the plugin's script and `q.sql`, and only then
// starts the program, mostly through `query`. It then compares the exit code and printed text, the
// requests the plugin logged, and the output file. The request log is the evidence for what
// reached the plugin: an empty log means nothing did, and the fields of `open` and `execute` show
// how a query was sent. Projects are not shared between tests, but runs within one project add to
// the same log.
const Json two_columns = {{{"name", "id"}, {"type", "int64"}}, {{"name", "name"}, {"type", "utf8"}}};

// Builds a plugin script with a single reply, keyed by the exact SQL text, so `q.sql` has to hold
// the same string for the reply to match. Rows count from 1: `rows` = 2 gives [1,"row 1"] and
// [2,"row 2"]. Passing an empty array as `capabilities` scripts a plugin that doesn't claim
// `read_only`.
Json rows_script(const std::string& sql, int rows, Json capabilities = Json::array({"read_only"})) {
    Json cells = Json::array();
    // The first element is a number, so the JSON library turns the braces into a two-element
    // array, one row, and not into a key with its value.
    for (int i = 1; i <= rows; ++i) cells.push_back({i, "row " + std::to_string(i)});
    return {{"capabilities", std::move(capabilities)},
            {"replies", {{sql, {{"columns", two_columns}, {"rows", std::move(cells)}}}}}};
}

// `kiv query` on the connection `warehouse` with the SQL file `q.sql`, writing `out.json`.
Result query(const ScriptedProject& project, std::vector<std::string> more = {},
             kiv_e2e::Options options = {}) {
    std::vector<std::string> words = {"query", "--profile", "warehouse", "--sql-file", "q.sql"};
    words.insert(words.end(), more.begin(), more.end());
    // Both the current and the old option name count, so a test that names its own output isn't
    // given a second one.
    const bool output_named = std::find(more.begin(), more.end(), "--output-json") != more.end() ||
                              std::find(more.begin(), more.end(), "--output-file") != more.end();
    if (!output_named) words.insert(words.end(), {"--output-file", "out.json"});
    return project.kiv(words, std::move(options));
}

// The cases fall into three groups: functions or file names that reach outside the database, texts
// that aren't one read-only query, and a row maximum just outside either end of its range.
TEST(QueryCommand, RefusalsRunNothingAndWriteNothing) {
    // This starts in the middle of the message: a case puts the opening backtick and the refused
    // name in front. The name is expected as the SQL spells it, so the quoted upper-case
    // `PG_READ_FILE` keeps its quotes and case, and is still recognised.
    const std::string refused =
        "` reads files, runs programs or reaches the network; `kiv query` refuses it and nothing was run";
    const std::string shape = "expected a single read-only query; nothing was run";
    struct Case {
        std::string type;
        std::string sql;
        std::vector<std::string> more;
        std::string error;
    };
    // Some texts break two rules, and the expected message fixes which one wins. `select 1; select
    // lo_import(...)` is two statements and `insert ... pg_read_file('x')` is a write, yet both
    // are reported for the function and not for their shape.
    const Case cases[] = {
        {"duckdb", "select * from read_parquet('x.parquet')", {}, "`read_parquet" + refused},
        {"postgres",
         "select \"PG_CATALOG\".\"PG_READ_FILE\"('/etc/passwd')",
         {},
         "`\"PG_CATALOG\".\"PG_READ_FILE\"" + refused},
        {"sqlite", "select * from 'x.csv'", {}, "`'x.csv'" + refused},
        {"duckdb", "with c as (select * from read_csv('f.csv')) select * from c", {}, "`read_csv" + refused},
        {"postgres", "select 1 from t where pg_ls_dir('.') is not null", {}, "`pg_ls_dir" + refused},
        {"postgres", "select 1; select lo_import('/etc/passwd')", {}, "`lo_import" + refused},
        {"postgres", "insert into t select pg_read_file('x')", {}, "`pg_read_file" + refused},
        {"databricks", "select * from csv.`/tmp/x.csv`", {}, "`csv.`/tmp/x.csv`" + refused},
        {"duckdb", "", {}, shape},
        {"duckdb", "-- only a comment\n", {}, shape},
        {"duckdb", "select 1; select 2", {}, shape},
        {"postgres", "create table t (x int)", {}, shape},
        {"postgres", "select * into copy_of_t from t", {}, shape},
        {"postgres", "with d as (delete from t returning *) select * from d", {}, shape},
        {"duckdb", "select 1", {"--max-rows", "0"}, "max_rows must be between 1 and 100000"},
        {"duckdb", "select 1", {"--max-rows", "100001"}, "max_rows must be between 1 and 100000"},
    };
    for (const Case& c : cases) {
        // A new project for each case keeps the request log and `out.json` of one case from hiding
        // or faking the result of the next.
        ScriptedProject project;
        project.add_connection("warehouse", c.type);
        // The plugin is ready to answer this very text with a row. A query that slipped past the
        // checks would therefore leave requests and a file behind, instead of failing for want of
        // a reply.
        project.script(c.type, rows_script(c.sql, 1));
        project.folder().file("q.sql", c.sql);
        auto r = query(project, c.more);
        EXPECT_EQ(r.code, 2) << c.sql;
        EXPECT_EQ(r.out, "     Error  " + c.error + "\n") << c.type << ": " << c.sql;
        // Empty means that not even an `open` was sent, which is stricter than no `execute`.
        EXPECT_TRUE(project.requests(c.type).empty()) << c.sql;
        EXPECT_FALSE(project.folder().exists("out.json")) << c.sql;
    }

    // A text that doesn't parse names the parser's complaint; a connection the profiles lack for
    // the target is named.
    ScriptedProject project;
    project.add_connection("warehouse", "postgres");
    project.script("postgres", rows_script("select 1", 1));
    project.folder().file("q.sql", "select 1");
    // Called directly because `query` always passes `--profile warehouse`.
    auto unknown =
        project.kiv({"query", "--profile", "elsewhere", "--sql-file", "q.sql", "--output-file", "out.json"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.out, "     Error  connection `elsewhere` has no entry for this target\n");
    project.folder().file("q.sql", "select (1");
    auto unparsed = query(project);
    EXPECT_EQ(unparsed.code, 2);
    // Only the start is compared, since the parser's own wording follows the colon.
    EXPECT_TRUE(unparsed.out.starts_with("     Error  expected a single read-only query: ")) << unparsed.out;
    // The log covers both runs above, the unknown connection and the unparsed text.
    EXPECT_TRUE(project.requests("postgres").empty());
}

// Four runs share one script of three rows, so only the maximum differs between them. The flag
// `truncated` follows from the extra row: with a maximum of 3 the three rows all fit, and with 2
// the third row shows there was more and is dropped.
TEST(QueryCommand, WritesTheRowsDocumentCompactlyWithTruncatedAtTheMaximum) {
    ScriptedProject project;
    project.add_connection("warehouse", "postgres");
    project.script("postgres", rows_script("select id, name from t", 3));
    project.folder().file("q.sql", "select id, name from t");
    // The script's `int64` and `utf8` are expected as `Int64` and `Utf8`. Whole-file equality also
    // fixes the key order and the absence of spaces and of a final newline.
    const std::string head =
        "{\"schema_version\":\"kiv/rows/v1\",\"columns\":[{\"name\":\"id\",\"type\":\"Int64\"},"
        "{\"name\":\"name\",\"type\":\"Utf8\"}],";
    // `session` is what a plugin claiming `read_only` leads to; the databricks case in the next
    // test has a different text here.
    const std::string tail =
        "\"read_only_enforcement\":\"session\",\"connection\":\"warehouse\",\"target\":\"dev\"}";

    auto all = query(project, {"--max-rows", "3"});
    ASSERT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_EQ(all.out, "");
    EXPECT_EQ(
        project.folder().read("out.json"),
        head + "\"row_count\":3,\"rows\":[[1,\"row 1\"],[2,\"row 2\"],[3,\"row 3\"]],\"truncated\":false," +
            tail);

    auto cut = query(project, {"--max-rows", "2"});
    ASSERT_EQ(cut.code, 0) << cut.out << cut.err;
    EXPECT_EQ(project.folder().read("out.json"),
              head + "\"row_count\":2,\"rows\":[[1,\"row 1\"],[2,\"row 2\"]],\"truncated\":true," + tail);

    // One row more than the maximum is asked for, on a sandboxed read-only connection; without
    // --max-rows the maximum is 1000, and 100000 is allowed.
    ASSERT_EQ(query(project).code, 0);
    // The largest value accepted; 100001 is among the refusals above.
    ASSERT_EQ(query(project, {"--max-rows", "100000"}).code, 0);
    std::vector<std::uint64_t> limits;
    for (const Json& request : project.requests("postgres")) {
        if (request["request"] == "open") {
            EXPECT_EQ(request["read_only"], true);
            EXPECT_EQ(request["sandbox"], true);
        }
        if (request["request"] == "execute") limits.push_back(request["row_limit"].get<std::uint64_t>());
    }
    // In the order of the runs: 3 + 1, 2 + 1, the default 1000 + 1, and 100000 + 1. A run that
    // sent no `execute`, or sent two, would also break this comparison.
    EXPECT_EQ(limits, (std::vector<std::uint64_t>{4, 3, 1001, 100001}));
}

TEST(QueryCommand, OpensOnlyWhatTheConnectionTypeAllows) {
    // postgres and duckdb plugins must keep the connection read-only themselves: no open without it.
    ScriptedProject project;
    project.add_connection("warehouse", "postgres");
    project.script("postgres", rows_script("select 1", 1, Json::array()));
    project.folder().file("q.sql", "select 1");
    auto refused = query(project);
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.out, "     Error  the postgres plugin cannot guarantee a read-only connection\n");
    // The log isn't required to be empty here, only free of `open`, so other requests to the
    // plugin are allowed.
    for (const Json& request : project.requests("postgres")) EXPECT_NE(request["request"], "open");
    EXPECT_FALSE(project.folder().exists("out.json"));

    // A databricks plugin without it runs on the checks of the text alone, and says so.
    ScriptedProject lakehouse;
    lakehouse.add_connection("warehouse", "databricks");
    lakehouse.script("databricks", rows_script("select 1", 1, Json::array()));
    lakehouse.folder().file("q.sql", "select 1");
    ASSERT_EQ(query(lakehouse).code, 0);
    EXPECT_NE(
        lakehouse.folder()
            .read("out.json")
            .find("\"read_only_enforcement\":\"SQL validation; use a read-only Databricks database role\""),
        std::string::npos);
    for (const Json& request : lakehouse.requests("databricks")) {
        if (request["request"] == "open") {
            // The connection must not be requested as read-only when the plugin never claimed it
            // could do that.
            EXPECT_EQ(request["read_only"], false);
        }
    }
}

TEST(QueryCommand, SourceFailuresArePrintedMaskedAndLeaveTheOldFile) {
    ScriptedProject project;
    // The password comes from the environment, and the scripted error below repeats the same
    // value, so the masking has something real to replace.
    project.add_connection("warehouse", "duckdb", "{password: \"{{ env_var('WAREHOUSE_PW') }}\"}");
    project.script(
        "duckdb",
        {{"capabilities", {"read_only"}},
         {"replies",
          {{"select 1", {{"error", {{"message", "login with s3cr3t-pw-91 refused"}, {"kind", "auth"}}}}},
           {"select 2", {{"no_result", true}}}}}});
    // Planted before both failing runs and read once after them, so either run would be caught
    // overwriting it.
    project.folder().file("out.json", "old");
    const kiv_e2e::Options secret = {.env = {{"WAREHOUSE_PW", "s3cr3t-pw-91"}}};

    project.folder().file("q.sql", "select 1");
    auto failed = query(project, {}, secret);
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(failed.out, "     Error  login with ***** refused\n");
    // Standard error isn't compared as a whole, only searched for the password, because masking
    // must hold on both streams.
    EXPECT_EQ(failed.err.find("s3cr3t-pw-91"), std::string::npos);

    project.folder().file("q.sql", "select 2");
    auto nothing = query(project, {}, secret);
    EXPECT_EQ(nothing.code, 2);
    EXPECT_EQ(nothing.out, "     Error  the query returned no result set\n");
    EXPECT_EQ(project.folder().read("out.json"), "old");
}

TEST(QueryCommand, TheOutputFileAndItsOldName) {
    ScriptedProject project;
    project.add_connection("warehouse", "duckdb");
    project.script("duckdb", rows_script("select 1", 1));
    project.folder().file("q.sql", "select 1");

    // Missing folders are made; an existing file is replaced whole.
    project.folder().file("deep/er/rows.json", std::string(5000, 'x'));
    auto nested = query(project, {"--output-file", "deep/er/rows.json"});
    ASSERT_EQ(nested.code, 0) << nested.out << nested.err;
    EXPECT_TRUE(
        project.folder().read("deep/er/rows.json").starts_with("{\"schema_version\":\"kiv/rows/v1\""));
    EXPECT_TRUE(project.folder().read("deep/er/rows.json").ends_with("}"));
    ASSERT_EQ(query(project, {"--output-file", "new/folder/rows.json"}).code, 0);
    EXPECT_TRUE(project.folder().exists("new/folder/rows.json"));

    // The old name still writes the file, after the warning.
    auto old_name = query(project, {"--output-json", "old.json"});
    ASSERT_EQ(old_name.code, 0) << old_name.out;
    EXPECT_EQ(old_name.out,
              "Deprecated  --output-json here is now --output-file; the old name stops working in 0.5\n");
    // Same query, same connection, so the bytes must match: neither the option's name nor the
    // output path may show in the document.
    EXPECT_EQ(project.folder().read("old.json"), project.folder().read("new/folder/rows.json"));

    // An SQL file that isn't there is the system's text alone.
    auto missing =
        project.kiv({"query", "--profile", "warehouse", "--sql-file", "gone.sql", "--output-file", "x.json"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.out, "     Error  No such file or directory\n");
    EXPECT_FALSE(project.folder().exists("x.json"));
}

// An output path that names no regular file, itself or behind a link, is refused before the query
// runs, and what is there stays; a link to a regular file is replaced, never written through.
TEST(QueryCommand, AnOutputThatIsNoRegularFileIsRefused) {
    struct Case {
        const char* what;
        // Creates the object at `out`, the path kiv will be told to write. `elsewhere` is a second
        // folder for whatever a link points to.
        std::function<void(const fs::path& out, const fs::path& elsewhere)> plant;
        std::string kind;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& out, const fs::path&) { fs::create_directory(out); }, "a folder"},
        {"a FIFO", [](const fs::path& out, const fs::path&) { ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0); },
         "a FIFO"},
        {"a socket",
         [](const fs::path& out, const fs::path&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // `sun_path` is a fixed-size array. The path must be strictly shorter, so that the
             // copy below has room for its terminating null.
             ASSERT_LT(out.native().size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, out.c_str());
             // Binding is what creates the socket file. It stays on disk after the descriptor is
             // closed, so no process needs to listen.
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "a socket"},
        {"a link to a device",
         [](const fs::path& out, const fs::path&) { fs::create_symlink("/dev/null", out); },
         "a link to a character device"},
        {"a link to a FIFO",
         [](const fs::path& out, const fs::path& elsewhere) {
             ASSERT_EQ(::mkfifo((elsewhere / "pipe").c_str(), 0666), 0);
             fs::create_symlink(elsewhere / "pipe", out);
         },
         "a link to a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedProject project;
        kiv_e2e::SampleFolder elsewhere;
        project.add_connection("warehouse", "duckdb");
        project.script("duckdb", rows_script("select 1", 1));
        project.folder().file("q.sql", "select 1");
        const fs::path out = project.folder().root() / "out.json";
        c.plant(out, elsewhere.root());
        struct stat planted {};
        // A failed ASSERT inside `plant` returns from the lambda only, not from the test. This
        // check stops the test if nothing was planted. `lstat` looks at a link itself and not at
        // its target.
        ASSERT_EQ(::lstat(out.c_str(), &planted), 0);

        auto r = query(project);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "     Error  refusing to write the JSON to " + out.string() + ": it is " + c.kind +
                             ", which writing the file would replace; give the path of a regular file (kiv "
                             "writes the JSON only to a file, never to standard output)\n");
        EXPECT_TRUE(project.requests("duckdb").empty());
        struct stat after {};
        ASSERT_EQ(::lstat(out.c_str(), &after), 0);
        // The same inode and mode, which includes the file type, show that the object wasn't
        // removed and made again.
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_mode, planted.st_mode);
    }

    ScriptedProject project;
    kiv_e2e::SampleFolder elsewhere;
    project.add_connection("warehouse", "duckdb");
    project.script("duckdb", rows_script("select 1", 1));
    project.folder().file("q.sql", "select 1");
    elsewhere.file("victim.json", "precious");
    fs::create_symlink(elsewhere.root() / "victim.json", project.folder().root() / "out.json");
    auto replaced = query(project);
    ASSERT_EQ(replaced.code, 0) << replaced.out << replaced.err;
    // `symlink_status` doesn't follow links, so this holds only if the link itself has become a
    // regular file. A plain `is_regular_file` on the path would also pass with the link still
    // there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project.folder().root() / "out.json")));
    EXPECT_TRUE(project.folder().read("out.json").starts_with("{\"schema_version\":\"kiv/rows/v1\""));
    EXPECT_EQ(elsewhere.read("victim.json"), "precious");
}

}  // namespace
