// `kiv catalog` through the scripted source plugin: the request file read, the catalogue queries
// sent, the document written, and the faults printed with nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scripted_project.h"

namespace {

using kiv_e2e::Json;
using kiv_e2e::Result;
using kiv_e2e::ScriptedProject;

// The tests run the built program in a project whose source plugin answers from a script pairing
// each SQL text with its rows. `text_rows` builds such a reply, `serve_duckdb` registers the three
// that a good request needs, and `catalog` runs the command and returns its result unchecked, so
// that passing and failing tests can share it. The connection and the request file have to be in
// place before that run. Afterwards the tests compare the exit code, the printed text, the
// statements the plugin received and the file left in the project.
Json text_rows(const std::string& rows) {
    Json columns = Json::array();
    // The reply has four text columns because the widest one, the listing, has four values a row;
    // shorter rows go in as they are.
    for (const char* name : {"a", "b", "c", "d"}) columns.push_back({{"name", name}, {"type", "utf8"}});
    return {{"columns", std::move(columns)}, {"rows", Json::parse(rows)}};
}

// The catalogue SQL as DuckDB receives it for a request of the table `Orders`.
const std::string current = "select current_database(), current_schema()";
// Both sides of each name comparison are lowered, so the request's `Orders` finds the table
// `orders`. The text has to equal the program's SQL exactly, as it serves both as the key of a
// scripted reply and as the expected statement.
const std::string listing =
    "select table_catalog, table_schema, table_name, description from (select database_name as "
    "table_catalog, schema_name as table_schema, table_name, comment as description from duckdb_tables() "
    "union all select database_name, schema_name, view_name, comment from duckdb_views()) t where "
    "(lower(table_catalog)=lower('memory') and lower(table_schema)=lower('main') and "
    "lower(table_name)=lower('Orders')) order by table_catalog, table_schema, table_name";
// Here the names are the ones the listing returned, `orders` and not the requested `Orders`, so
// this query can only follow the listing's reply.
const std::string columns =
    "select column_name, data_type, comment from duckdb_columns() where database_name='memory' and "
    "schema_name='main' and table_name='orders' order by column_index";

// The connection `warehouse` on DuckDB, knowing the table main.orders.
void serve_duckdb(ScriptedProject& project) {
    // `catalog` passes this name as `--profile`, so the two have to stay the same.
    project.add_connection("warehouse", "duckdb");
    // The `note` row stops after two values, without a comment, and the expected document shows
    // that column's description as null.
    project.script("duckdb",
                   {{"capabilities", {"read_only"}},
                    {"replies",
                     {{current, text_rows(R"([["memory", "main"]])")},
                      {listing, text_rows(R"([["memory", "main", "orders", "All orders"]])")},
                      {columns, text_rows(R"([["id", "INTEGER", "the key"], ["note", "VARCHAR"]])")}}}});
}

// Both paths are relative and are looked for under the project folder by the tests. The output
// option is a parameter so that the deprecated name can go through the same command line.
Result catalog(const ScriptedProject& project, const std::string& output_option = "--output-file") {
    return project.kiv({"catalog", "--profile", "warehouse", "--tables-file", "request.json", output_option,
                        "docs/catalog.json"});
}

TEST(CatalogCommand, WritesTheCatalogueOfTheRequestedTables) {
    ScriptedProject project;
    serve_duckdb(project);
    project.folder().file("request.json", R"({"tables": ["Orders"]})");
    auto r = catalog(project);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // Comparing the whole vector fixes the order and the number of the queries, so an extra one
    // fails the test as well.
    EXPECT_EQ(project.statements("duckdb"), (std::vector<std::string>{current, listing, columns}));
    // The document is compared as text, so the order of its keys counts too. `name` has the
    // database's spelling, `orders`, while `requested` keeps the request's `Orders`.
    EXPECT_EQ(
        project.folder().read("docs/catalog.json"),
        R"x({"schema_version":"kiv/catalog/v1","connection":"warehouse","target":"dev","source_type":"duckdb",)x"
        R"x("identifier_quote":"\"","dialect":{"identifier_quote":"\"","identifier_case":"insensitive",)x"
        R"x("literal_style":"doubling","hex_literal":null},"current_catalog":"memory","current_schema":"main",)x"
        R"x("tables":[{"catalog":"memory","schema":"main","name":"orders","qualified_name":["memory","main","orders"],)x"
        R"x("description":"All orders","description_source":"database","columns":[)x"
        R"x({"name":"id","type":"INTEGER","description":"the key"},{"name":"note","type":"VARCHAR","description":null}],)x"
        R"x("requested":["Orders"]}]})x");

    // The old option name writes the same file after the warning.
    const std::string written = project.folder().read("docs/catalog.json");
    // The first run's file is overwritten with other text, so the last comparison can only hold if
    // the second run really wrote the document.
    project.folder().file("docs/catalog.json", "old");
    auto old_name = catalog(project, "--output-json");
    ASSERT_EQ(old_name.code, 0) << old_name.out;
    EXPECT_EQ(old_name.out,
              "Deprecated  --output-json here is now --output-file; the old name stops working in 0.5\n");
    EXPECT_EQ(project.folder().read("docs/catalog.json"), written);
}

TEST(CatalogCommand, FaultsArePrintedAndNothingIsWritten) {
    struct Case {
        std::string request;  // none: the file is missing
        // `duckdb` uses the connection `warehouse`; another type gets a connection of its own,
        // `other`.
        std::string type;
        // The text after the printed `Error` label, except for `the source failed`, which only
        // selects the looser check in the loop.
        std::string error;
    };
    // Columns count from 1: in `{"tables": [1]}` the bracket is character 12 and the `1` is 13. In
    // the request with `Tables` that key closes at character 31, and the reported 32 is the colon
    // after it.
    const Case cases[] = {
        {"", "duckdb", "No such file or directory"},
        {"{\"tables\": [\"orders\"], \"Tables\": []}", "duckdb",
         "invalid catalogue request: unknown field `Tables`, expected one of `tables`, `schemas` at line 1 "
         "column 32"},
        {"{\"tables\": [1]}", "duckdb",
         "invalid catalogue request: invalid type: integer `1`, expected a string at line 1 column 13"},
        {"{}", "sqlite",
         "live catalogue comments are not yet supported for `sqlite`; supported: duckdb, postgres, "
         "databricks"},
        {"{\"tables\": [\"orders where 1=1\"]}", "duckdb",
         "`orders where 1=1` must contain only a relation name"},
        {"{\"tables\": [\"a.b.c.d\"]}", "duckdb", "`a.b.c.d` needs one to three name parts"},
        {"{\"tables\": [\"gone\"]}", "duckdb", "the source failed"},
    };
    for (const Case& c : cases) {
        // Each case has a project of its own, so no statement, request or output of an earlier
        // case can reach its checks.
        ScriptedProject project;
        serve_duckdb(project);
        if (c.type != "duckdb") {
            project.add_connection("other", c.type);
        }
        if (!c.request.empty()) project.folder().file("request.json", c.request);
        auto r = c.type == "duckdb" ? catalog(project)
                                    : project.kiv({"catalog", "--profile", "other", "--tables-file",
                                                   "request.json", "--output-file", "docs/catalog.json"});
        EXPECT_EQ(r.code, 2) << c.request;
        if (c.error == "the source failed") {
            // The listing of a table the script doesn't know is the plugin's failure.
            EXPECT_TRUE(r.out.starts_with("     Error  ")) << r.out;
            // The two statements are the current database and the listing for `gone`, which has no
            // scripted reply; the columns query is never reached.
            EXPECT_EQ(project.statements("duckdb").size(), 2u);
        } else {
            EXPECT_EQ(r.out, "     Error  " + c.error + "\n") << c.request;
        }
        EXPECT_FALSE(project.folder().exists("docs/catalog.json")) << c.request;
    }

    // An output that is no regular file is refused before any catalogue query, as `kiv query`
    // refuses it, and stays.
    ScriptedProject project;
    serve_duckdb(project);
    project.folder().file("request.json", R"({"tables": ["Orders"]})");
    // The option gives a relative path, but the error names the full path, so the expected text is
    // built from the project's root.
    const std::filesystem::path out = project.folder().root() / "docs/catalog.json";
    // `mkfifo` doesn't create parent folders, so `docs` has to exist first.
    std::filesystem::create_directories(out.parent_path());
    // Nothing reads this FIFO, so an ordinary blocking open for writing would hang the command; it
    // has to look at the kind of file before opening it.
    ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0);
    auto r = catalog(project);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(
        r.out.starts_with("     Error  refusing to write the JSON to " + out.string() + ": it is a FIFO"))
        << r.out;
    EXPECT_TRUE(project.statements("duckdb").empty());
    // Still a FIFO means that it wasn't replaced by a regular file either.
    EXPECT_TRUE(std::filesystem::is_fifo(out));
}

}  // namespace
