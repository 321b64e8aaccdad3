// A statement that SQLite refuses, after a template block that renders to more lines than it is
// written on: the run's message names the compiled SQL file, with the line of that file on which
// the statement begins.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// SQLite has no column list after a table alias: the statement fails with `near "(": syntax error`.
constexpr std::string_view alias_columns_statement =
    "select code from (values (1, 'emea')) as t(code, region)";

constexpr std::string_view compiled_file = "target/compiled/sales/default/sales.sql";

// The 1-based line of `text` on which `part` begins; 0 when it isn't there.
std::size_t line_where_begins(const std::string& text, std::string_view part) {
    const auto at = text.find(part);
    if (at == std::string::npos) return 0;
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// The text of the 1-based line `number` of `text`; empty past its end.
std::string line_of(const std::string& text, std::size_t number) {
    std::size_t begin = 0;
    for (std::size_t i = 1; i < number; ++i) {
        begin = text.find('\n', begin);
        if (begin == std::string::npos) return {};
        ++begin;
    }
    return text.substr(begin, text.find('\n', begin) - begin);
}

// The line a "{file}:{line}: ..." message names when it begins with `file`; 0 otherwise.
std::size_t named_line(const std::string& message, std::string_view file) {
    const std::string opening = std::string(file) + ":";
    if (!message.starts_with(opening)) return 0;
    std::size_t line = 0;
    std::from_chars(message.data() + opening.size(), message.data() + message.size(), line);
    return line;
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
        const std::string compiled = project.read(std::string(compiled_file));
        // The fixture is only worth its name while the template puts the statement elsewhere.
        ASSERT_NE(line_where_begins(compiled, alias_columns_statement), 0u) << compiled;
        ASSERT_NE(line_where_begins(compiled, alias_columns_statement),
                  line_where_begins(text, alias_columns_statement));

        const auto record = kiv_e2e::run_record(project, "sales");
        ASSERT_TRUE(record) << r.out;
        const std::string message = (*record)["error"];
        const std::size_t line = named_line(message, compiled_file);
        ASSERT_NE(line, 0u) << message;
        EXPECT_EQ(message, std::string(compiled_file) + ":" + std::to_string(line) + ": " + c.reason);
        EXPECT_TRUE(line_of(compiled, line).starts_with(alias_columns_statement))
            << "line " << line << " of the compiled file: " << line_of(compiled, line);
        EXPECT_NE(r.out.find(message + "\n"), std::string::npos) << message << "\n" << r.out;
        EXPECT_EQ(r.out.find("hunter2-token"), std::string::npos) << r.out;
        EXPECT_EQ(compiled.find("hunter2-token"), std::string::npos) << compiled;
    }
}

}  // namespace
