// A statement that SQLite refuses, after a template block that renders to more lines than it is
// written on: the run's message names the query's file with the line on which the statement
// begins in the rendered SQL, which the compiled file holds line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>
#include <string>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// SQLite has no column list after a table alias: the statement fails with `near "(": syntax error`.
constexpr std::string_view alias_columns_statement = "select code from (values (1, 'emea')) as t(code, region)";

// The 1-based line of `text` on which `part` begins; 0 when it isn't there.
std::size_t line_where_begins(const std::string& text, std::string_view part) {
    const auto at = text.find(part);
    if (at == std::string::npos) return 0;
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Five regions on three template lines, then two statements, the second one refused;
// `token_column` goes into the first.
std::string sales_sql(const std::string& token_column) {
    return "{% for region in ['emea', 'us', 'apac', 'latam', 'anz'] %}\n"
           "-- region {{ region }}\n"
           "{% endfor %}\n"
           "create temp table picked as select 1 as code" +
           token_column + ";\n\n-- the lookup, inlined\n" + std::string(alias_columns_statement) + "\n";
}

TEST(StatementFailure, NamesTheLineOfTheStatementInTheCompiledSql) {
    struct Case {
        const char* name;
        std::string token_column;
        std::map<std::string, std::string> env;
        std::string reason;
    };
    const Case cases[] = {
        {"plain", "", {}, R"(near "(": syntax error)"},
        // A query that holds a secret gets none of the database's text, which could quote it.
        {"holding a secret",
         ", '{{ env_var(\"KIV_SECRET_TOKEN\") }}' as token",
         {{"KIV_SECRET_TOKEN", "hunter2-token"}},
         "source error details omitted because the request contains a masked secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleFolder project;
        kiv_e2e::write_sales_project(project);
        const std::string text = sales_sql(c.token_column);
        project.file("reports/sales/sales.sql", text);

        const auto r = run_kiv({"run", "--project-dir", project.path()},
                               {.env = c.env, .unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        const std::string compiled = project.read("target/compiled/sales/default/sales.sql");
        const std::size_t line = line_where_begins(compiled, alias_columns_statement);
        ASSERT_NE(line, 0u) << compiled;
        // The fixture is only worth its name while the template puts the statement elsewhere.
        ASSERT_NE(line, line_where_begins(text, alias_columns_statement));
        const std::string message = "reports/sales/sales.sql:" + std::to_string(line) + ": " + c.reason;
        EXPECT_NE(r.out.find(message + "\n"), std::string::npos) << message << "\n" << r.out;
        const auto record = kiv_e2e::run_record(project, "sales");
        ASSERT_TRUE(record) << r.out;
        EXPECT_EQ((*record)["error"], message);
        EXPECT_EQ(r.out.find("hunter2-token"), std::string::npos) << r.out;
        EXPECT_EQ(compiled.find("hunter2-token"), std::string::npos) << compiled;
    }
}

}  // namespace
