// The read-only query runner through the scripted source plugin: what it refuses before any
// plugin starts, how it opens the connection, and the rows document it builds.

#include <gtest/gtest.h>

#include "kiv-core/src/query/input_file.h"
#include "kiv-core/src/query/output_document.h"
#include "kiv-core/src/query/read_only_query.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/query/query_project.h"
#include "kiv-protocol/src/wire/json_text.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// Starts with the backtick that closes the refused name, so a test puts only an opening backtick
// and the name in front of it.
const std::string refused_suffix =
    "` reads files, runs programs or reaches the network; `kiv query` refuses it and nothing was run";
const std::string shape_message = "expected a single read-only query; nothing was run";

// The reply is keyed by the statement's exact text, so the plugin answers `sql` and nothing else.
// The extra braces make arrays: `columns` is a list with one object, and `rows` is `[[1]]`, one
// row of one value.
Json one_row_script(const std::string& sql, Json capabilities = Json::array({"read_only"})) {
    return {{"capabilities", std::move(capabilities)},
            {"replies", {{sql, {{"columns", {{{"name", "x"}, {"type", "int64"}}}}, {"rows", {{1}}}}}}}};
}

// The runner's outcome with the plugin's lines kept rather than printed.
base::Result<RowsDocument> run(const QueryProject& project, const std::string& sql,
                               std::uint64_t max_rows = 1000, const std::string& connection = "warehouse") {
    return run_read_only_query(project.project(), connection, sql, max_rows, nullptr);
}

// Each statement has a scripted reply, so if the runner let it through it would succeed and the
// test would fail; the refusal has to come from the runner itself.
TEST(ReadOnlyQuery, RefusesWhatIsUnsafeBeforeAnyPluginStarts) {
    struct Case {
        std::string type;
        std::string sql;
        std::string refused;  // the name in the message; empty: the shape message
    };
    // The refused name is expected as the query spells it, with its case, quotes and qualifier. A
    // denied name also takes precedence over the shape: `select 1; select lo_import(...)` is two
    // statements but is reported as `lo_import`, while `select 1; select 2` gets the shape
    // message.
    const Case cases[] = {
        {"duckdb", "select * from read_parquet('x.parquet')", "read_parquet"},
        {"postgres", "select \"PG_CATALOG\".\"PG_READ_FILE\"('/etc/passwd')",
         "\"PG_CATALOG\".\"PG_READ_FILE\""},
        {"postgres", "SELECT Pg_Read_File('/etc/passwd')", "Pg_Read_File"},
        {"postgres", "select * from pg_catalog.pg_ls_dir('.') d", "pg_catalog.pg_ls_dir"},
        {"sqlite", "select * from 'x.csv'", "'x.csv'"},
        {"postgres", "select * from 'x.csv' join t on true", "'x.csv'"},
        {"duckdb", "from 'data/*.parquet'", "'data/*.parquet'"},
        {"duckdb", "with c as (select * from read_csv('f.csv')) select * from c", "read_csv"},
        {"duckdb", "select 1 from t where getenv('HOME') = 'x'", "getenv"},
        {"duckdb", "select (select max(a) from query_table('t'))", "query_table"},
        {"postgres", "select 1; select lo_import('/etc/passwd')", "lo_import"},
        {"postgres", "insert into t select dblink('host=x', 'select 1')", "dblink"},
        {"postgres", "with d as (delete from t returning pg_read_file(p)) select * from d", "pg_read_file"},
        {"databricks", "select * from csv.`/tmp/x.csv`", "csv.`/tmp/x.csv`"},
        {"databricks", "select * from JSON.`s3://bucket/k`", "JSON.`s3://bucket/k`"},
        {"databricks", "select * from t join binaryFile.`/x` b on true", "binaryFile.`/x`"},
        {"databricks", "select read_files('/x')", "read_files"},
        {"duckdb", "", ""},
        {"duckdb", "-- only a comment", ""},
        {"duckdb", "select 1; select 2", ""},
        {"postgres", "insert into t values (1)", ""},
        {"postgres", "create table t (x int)", ""},
        {"postgres", "set search_path = x", ""},
        {"postgres", "select * into copy_of_t from t", ""},
        {"postgres", "with d as (delete from t returning *) select * from d", ""},
        {"duckdb", "explain select 1", ""},
    };
    for (const Case& c : cases) {
        QueryProject project;
        project.add_connection("warehouse", c.type);
        project.add_scripted_plugin(c.type, one_row_script(c.sql));
        auto outcome = run(project, c.sql);
        ASSERT_FALSE(outcome) << c.sql;
        EXPECT_EQ(outcome.error().message,
                  c.refused.empty() ? shape_message : "`" + c.refused + refused_suffix)
            << c.type << ": " << c.sql;
        // Even the opening hello is logged as a request, so an empty log shows that the plugin was
        // not spoken to at all.
        EXPECT_TRUE(project.requests(c.type).empty()) << c.sql;
    }
}

// A name is denied per source type and by its position in the query. `read_parquet` is refused for
// duckdb but passes for postgres, `query` may be a plain column or table, and `csv.t` is an
// ordinary table where a backquoted path after `csv.` is a file.
TEST(ReadOnlyQuery, RunsWhatOnlySharesADeniedNameOrIsDeniedElsewhere) {
    const std::pair<std::string, std::string> cases[] = {
        {"postgres", "select * from read_parquet('x.parquet')"},
        {"duckdb", "select query from t"},
        {"duckdb", "select * from query"},
        {"duckdb", "select pg_read_file('x')"},
        {"databricks", "select * from csv.t"},
        {"databricks", "select * from `csv`.t"},
        {"postgres", "select(1)"},
        {"postgres", "select 1;"},
        {"sqlite", "select getenv('HOME')"},
    };
    for (const auto& [type, sql] : cases) {
        QueryProject project;
        project.add_connection("warehouse", type);
        project.add_scripted_plugin(type, one_row_script(sql));
        auto outcome = run(project, sql);
        ASSERT_TRUE(outcome) << type << ": " << sql << ": " << outcome.error().message;
        // Compares the whole list, so the statement must arrive exactly once and unchanged;
        // `select 1;` keeps its semicolon.
        EXPECT_EQ(project.statements(type), std::vector<std::string>{sql});
    }
}

TEST(ReadOnlyQuery, RefusesBadInputBeforeAnyPluginStarts) {
    QueryProject project;
    project.add_connection("warehouse", "duckdb");
    project.add_scripted_plugin("duckdb", one_row_script("select 1"));
    // The two values just outside the accepted range; the last line of the test runs the two just
    // inside it, 1 and 100000.
    for (std::uint64_t max_rows : {0, 100001}) {
        auto outcome = run(project, "select 1", max_rows);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, "max_rows must be between 1 and 100000");
    }
    auto unknown = run(project, "select 1", 10, "elsewhere");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "connection `elsewhere` has no entry for this target");
    // A statement that cannot be parsed gets a position in its message, unlike one that parses but
    // has the wrong shape. Only the start is compared, which leaves the column number and the
    // parser's own wording open.
    auto broken = run(project, "select from from");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("expected a single read-only query: line 1, column "))
        << broken.error().message;
    // Has to stay ahead of the accepted runs below: they use the same project, so their requests
    // would end up in this log.
    EXPECT_TRUE(project.requests("duckdb").empty());
    for (std::uint64_t max_rows : {1, 100000}) EXPECT_TRUE(run(project, "select 1", max_rows));
}

TEST(ReadOnlyQuery, OpensReadOnlyOrNotAtAll) {
    struct Case {
        std::string type;
        Json capabilities;
        std::string enforcement;  // empty: refused before `open`
    };
    // What counts is the `read_only` capability; `sessions` alone does not help. Without it
    // postgres and duckdb are refused, while databricks still runs and reports that only the SQL
    // was validated.
    const Case cases[] = {
        {"duckdb", Json::array({"read_only"}), "session"},
        {"postgres", Json::array({"sessions", "read_only"}), "session"},
        {"databricks", Json::array({"read_only"}), "session"},
        {"databricks", Json::array(), "SQL validation; use a read-only Databricks database role"},
        {"postgres", Json::array({"sessions"}), ""},
        {"duckdb", Json::array(), ""},
    };
    for (const Case& c : cases) {
        QueryProject project;
        project.add_connection("warehouse", c.type, {{"host", "db.internal"}});
        project.add_scripted_plugin(c.type, one_row_script("select 1", c.capabilities));
        auto outcome = run(project, "select 1");
        const auto requests = project.requests(c.type);
        ASSERT_FALSE(requests.empty());
        // The hello is the first request and carries the plugin's role and type, for example
        // `source/duckdb`.
        EXPECT_EQ(requests[0]["plugin"], "source/" + c.type);
        if (c.enforcement.empty()) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message,
                      "the " + c.type + " plugin cannot guarantee a read-only connection");
            EXPECT_EQ(requests.size(), 1u) << "only the hello: " << requests.back().dump();
            // A refused connection stops after the hello, so there is no open, execute or close to
            // check.
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->read_only_enforcement, c.enforcement);
        // The full exchange is hello, open, execute and close, in that order; the indexes below
        // rely on it.
        ASSERT_EQ(requests.size(), 4u);
        // Both flags of the open request follow the enforcement: true when the session itself is
        // read-only, false for databricks without the capability, which must not be asked for
        // something it did not offer.
        const bool sandboxed = c.enforcement == "session";
        EXPECT_EQ(requests[1], Json({{"request", "open"},
                                     {"connection", {{"host", "db.internal"}}},
                                     {"read_only", sandboxed},
                                     {"sandbox", sandboxed}}));
        // run() defaults to a maximum of 1000 rows, and the runner asks for one more so that it
        // can tell a full result from a cut one.
        EXPECT_EQ(requests[2]["row_limit"], 1001);
        EXPECT_EQ(requests[3]["request"], "close");
    }
}

// Builds a reply with one column `n` counting up from 0: three rows give `[[0],[1],[2]]`.
// `batch_rows` is left out of the script unless a size is given.
Json numbers_result(int rows, std::optional<int> batch_rows = std::nullopt) {
    Json result = {{"columns", {{{"name", "n"}, {"type", "int64"}}}}, {"rows", Json::array()}};
    for (int i = 0; i < rows; ++i) result["rows"].push_back({i});
    if (batch_rows) result["batch_rows"] = *batch_rows;
    return result;
}

TEST(ReadOnlyQuery, TheRowsDocumentHoldsTheResultInItsFixedShape) {
    QueryProject project;
    project.add_connection("warehouse", "duckdb");
    const std::string sql = "select * from t";
    project.add_scripted_plugin(
        "duckdb", {{"capabilities", {"read_only"}},
                   {"replies",
                    {{sql,
                      {{"columns",
                        {{{"name", "id"}, {"type", "int64"}},
                         {{"name", "label"}, {"type", "utf8"}},
                         {{"name", "price"}, {"type", "float64"}},
                         {{"name", "paid"}, {"type", "bool"}}}},
                       {"rows", {{1, "a \"quoted\" text", 2.5, true}, {nullptr, nullptr, 1.0, false}}}}}}}});
    auto document = run(project, sql);
    ASSERT_TRUE(document) << document.error().message;
    // Compared as text rather than as parsed JSON, which pins the key order and the number format
    // as well: 1.0 must not turn into 1. The plugin's type names are translated on the way,
    // `int64` to `Int64` and `bool` to `Boolean`, and nulls stay null whatever the column type.
    EXPECT_EQ(
        json_text(rows_document_json(*document)),
        R"({"schema_version":"kiv/rows/v1","columns":[{"name":"id","type":"Int64"},)"
        R"({"name":"label","type":"Utf8"},{"name":"price","type":"Float64"},{"name":"paid","type":"Boolean"}],)"
        R"("row_count":2,"rows":[[1,"a \"quoted\" text",2.5,true],[null,null,1.0,false]],"truncated":false,)"
        R"("read_only_enforcement":"session","connection":"warehouse","target":"dev"})");
}

TEST(ReadOnlyQuery, TruncatedTellsWhetherMoreRowsCameThanTheMaximum) {
    struct Case {
        int rows;
        bool ignore_row_limit;
        std::size_t kept;
        bool truncated;
    };
    // A plugin that ignores the row limit sends all its rows in batches of 4; no more than the
    // maximum and one are kept.
    const Case cases[] = {
        {3, false, 3, false}, {4, false, 3, true}, {40, true, 3, true}, {0, false, 0, false}};
    // With a maximum of 3 the runner asks for 4 rows. A source with exactly 3 is complete, while a
    // fourth row proves there is more: it sets `truncated` and is itself dropped, so 3 rows
    // remain.
    for (const Case& c : cases) {
        QueryProject project;
        project.add_connection("warehouse", "postgres");
        project.add_scripted_plugin("postgres", {{"capabilities", {"read_only"}},
                                                 {"ignore_row_limit", c.ignore_row_limit},
                                                 {"replies", {{"select n", numbers_result(c.rows, 4)}}}});
        auto document = run(project, "select n", 3);
        ASSERT_TRUE(document) << document.error().message;
        EXPECT_EQ(document->rows.size(), c.kept) << c.rows;
        EXPECT_EQ(document->truncated, c.truncated) << c.rows;
        // `row_count` counts the rows in the document, not those the source had: the plugin
        // sending 40 rows still gives 3.
        EXPECT_EQ(rows_document_json(*document)["row_count"], c.kept);
        // A result without batches still has its columns.
        EXPECT_EQ(document->columns, Json::parse(R"([{"name":"n","type":"Int64"}])"));
    }
}

TEST(ReadOnlyQuery, SourceFailuresComeBackMaskedAndNoResultIsAFailure) {
    // The value is also part of the scripted error text, so the expected messages show it replaced
    // by `*****` with the words around it untouched.
    secret_store().register_literal_values({"pw-1f3a9-query"});
    set_mask_secrets(true);
    struct Case {
        Json script;
        std::string message;
    };
    const Json failing = {{"error", {{"message", "login for pw-1f3a9-query refused"}, {"kind", "auth"}}}};
    // The same error is raised at two points, first as the reply to the statement and then while
    // opening the connection, and must read the same both times. The last case is a plugin that
    // succeeds but returns no result set; that is a failure, whereas a result with columns and
    // zero rows is not.
    const Case cases[] = {
        {{{"capabilities", {"read_only"}}, {"replies", {{"select 1", failing}}}}, "login for ***** refused"},
        {{{"capabilities", {"read_only"}}, {"open_error", failing["error"]}}, "login for ***** refused"},
        {{{"capabilities", {"read_only"}}, {"replies", {{"select 1", {{"no_result", true}}}}}},
         "the query returned no result set"},
    };
    for (const Case& c : cases) {
        QueryProject project;
        project.add_connection("warehouse", "duckdb");
        project.add_scripted_plugin("duckdb", c.script);
        auto outcome = run(project, "select 1");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, c.message);
    }
}

TEST(ReadOnlyQuery, PluginLinesGoToStandardErrorMasked) {
    secret_store().register_literal_values({"pw-77d0c-line"});
    set_mask_secrets(true);
    QueryProject project;
    project.add_connection("warehouse", "duckdb");
    Json script = one_row_script("select 1");
    // The log line hangs on the reply, so the plugin emits it while serving this statement.
    script["replies"]["select 1"]["log"] = "connected with pw-77d0c-line";
    project.add_scripted_plugin("duckdb", script);
    ::testing::internal::CaptureStderr();
    // Calls the runner directly because run() passes a null sink, which keeps plugin lines from
    // being printed; leaving the argument out selects the default that writes to standard error.
    auto outcome = run_read_only_query(project.project(), "warehouse", "select 1", 10);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The runner puts the plugin's executable name in front of the line and ends it with a
    // newline.
    EXPECT_EQ(printed, "kiv-source-duckdb: connected with *****\n");
}

TEST(ReadOnlyQuery, TheInputFileIsReadWholeAsUtf8) {
    TempFolder folder;
    write_file(folder / "sql/q.sql", "select 'é'");
    EXPECT_EQ(read_input_text(folder.path(), "sql/q.sql"), "select 'é'");
    // An absolute path is used as it is, so the base folder need not even exist.
    EXPECT_EQ(read_input_text("/elsewhere", folder / "sql/q.sql"), "select 'é'");
    auto missing = read_input_text(folder.path(), "nothing.sql");
    ASSERT_FALSE(missing);
    // The expected text is taken from the standard error code, not spelled out, because its
    // wording belongs to the platform.
    EXPECT_EQ(missing.error().message, std::make_error_code(std::errc::no_such_file_or_directory).message());
    // The byte E9 is `é` in Latin-1, but in UTF-8 it opens a three-byte sequence, and the quote
    // after it cannot continue one.
    write_file(folder / "latin1.sql", "select '\xe9'");
    auto latin1 = read_input_text(folder.path(), "latin1.sql");
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().message, "stream did not contain valid UTF-8");
}

TEST(ReadOnlyQuery, TheOutputFileIsReplacedWholeWithItsFoldersMade) {
    TempFolder folder;
    const Json document = {{"a", 1}, {"b", {1, 2}}};
    ASSERT_TRUE(write_output_document(folder.path(), "out/deep/rows.json", document));
    EXPECT_EQ(read_file(folder / "out/deep/rows.json"), R"({"a":1,"b":[1,2]})");
    // The second write goes through an absolute path to the same file; the shorter document must
    // leave nothing of the longer one behind.
    ASSERT_TRUE(write_output_document(folder.path(), folder / "out/deep/rows.json", Json{{"c", true}}));
    EXPECT_EQ(read_file(folder / "out/deep/rows.json"), R"({"c":true})");
    // The folder may hold only the document, so a helper file left over from writing would show up
    // here.
    EXPECT_EQ(entries(folder / "out/deep"), std::set<std::string>{"rows.json"});

    // A folder in the way: the system's text, and the file beside it stays as it was.
    write_file(folder / "taken", "x");
    // `taken` is a regular file, so no folder of that name can be made for the document.
    auto blocked = write_output_document(folder.path(), "taken/rows.json", document);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, std::make_error_code(std::errc::not_a_directory).message());
    // Here the destination itself is an existing folder. Only the failure is checked, not its
    // text, along with the neighbouring document keeping its content.
    fs::create_directories(folder / "out/deep/rows.json.d");
    auto onto_folder = write_output_document(folder.path(), "out/deep/rows.json.d", document);
    EXPECT_FALSE(onto_folder);
    EXPECT_EQ(read_file(folder / "out/deep/rows.json"), R"({"c":true})");
}

}  // namespace
}  // namespace kiv::testing
