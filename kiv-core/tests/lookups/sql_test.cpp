// Lookup tables as inline SQL and as Arrow batches, and the float texts behind them.

#include "kiv-core/src/lookups/float_text.h"
#include "kiv-core/src/lookups/lookup_arrow.h"
#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/tests/lookups_fixture.h"
#include "lib/arrow/dump.h"
#include "lib/arrow/stream_writer.h"
#include "lib/arrow/type_text.h"

#include <sstream>

namespace kiv {
namespace {

constexpr auto text_type = LookupColumnType::string;

// Returns a new table on each call, so a test can clear the rows of its copy without touching
// another's. The three lists are column names, column types and rows; names and types pair up by
// position.
LookupTable countries() {
    return LookupTable{{"code", "name"}, {text_type, text_type}, {{"DE", "Germany"}, {"FR", "France"}}};
}

TEST(LookupSql, InlineSelectOverValues) {
    // Each row goes on a line of its own, and the names come from the alias `t(code, name)`, not
    // from the values.
    EXPECT_EQ(lookup_inline_sql(countries()),
              "(select * from (values\n  ('DE', 'Germany'),\n  ('FR', 'France')\n) as t(code, name))");
    LookupTable empty = countries();
    empty.rows.clear();
    // With no rows left, one row of NULLs, one per column, stands in and `where 1 = 0` filters it
    // out, so the query still has its two columns and yields nothing.
    EXPECT_EQ(lookup_inline_sql(empty), "(select * from (values (NULL, NULL)) as t(code, name) where 1 = 0)");
    const LookupTable no_columns{{}, {}, {{}, {}}};
    // Two rows without cells still give two `()`. Only the text is pinned here; nothing runs it.
    EXPECT_EQ(lookup_inline_sql(no_columns), "(select * from (values\n  (),\n  ()\n) as t())");
}

// SQLite takes no column list after a derived table, names a `values` list's columns column1,
// column2, ..., and has neither a date literal nor chr().
TEST(LookupSql, InlineSelectForSqlite) {
    const auto sqlite = inline_form_of("sqlite");
    EXPECT_EQ(sqlite, InlineForm::sqlite);
    // Another database's name falls back to the standard form.
    EXPECT_EQ(inline_form_of("postgres"), InlineForm::standard);
    EXPECT_EQ(inline_form_of(""), InlineForm::standard);
    EXPECT_EQ(lookup_inline_sql(countries(), sqlite),
              "(select column1 as code, column2 as name from (values\n  ('DE', 'Germany'),\n  ('FR', "
              "'France')\n))");
    LookupTable empty = countries();
    empty.rows.clear();
    EXPECT_EQ(lookup_inline_sql(empty, sqlite),
              "(select column1 as code, column2 as name from (values (NULL, NULL)) where 1 = 0)");
    // Only function names and dates differ from the standard form: `char(39)` for `chr(39)`, and a
    // date as a bare quoted text. Numbers and booleans read the same in both.
    const std::pair<LookupCell, const char*> cases[] = {
        {std::string("O'Brien"), "('O' || char(39) || 'Brien')"},
        {std::string("a\\b"), "('a' || char(92) || 'b')"},
        {LookupDate{19782}, "'2024-02-29'"},
        {LookupDate{-719893}, "'-0001-01-01'"},
        {true, "true"},
        {2.0, "2.0"},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(lookup_value_sql(cell, sqlite), expected);
}

TEST(LookupSql, CellLiterals) {
    // A text is cut at each quote and backslash, which become character codes joined by `||`, so
    // it means the same whether or not a database reads a backslash as an escape. Empty pieces are
    // dropped: two quotes give just two codes. Text without either character stays one literal,
    // line feeds included. Floats keep a `.0` or an exponent so they don't read as integers. Dates
    // count days from 1970-01-01: 19782 is 2024-02-29, and years past 9999 get a plus sign.
    const std::pair<LookupCell, const char*> cases[] = {
        {LookupNull{}, "NULL"},
        {std::string("plain, \"text\"\n\t"), "'plain, \"text\"\n\t'"},
        {std::string(""), "''"},
        {std::string("O'Brien"), "('O' || chr(39) || 'Brien')"},
        {std::string("'"), "(chr(39))"},
        {std::string("a\\b"), "('a' || chr(92) || 'b')"},
        {std::string("''"), "(chr(39) || chr(39))"},
        {std::string("\\'x'"), "(chr(92) || chr(39) || 'x' || chr(39))"},
        {std::int64_t{-5}, "-5"},
        {std::int64_t{INT64_MIN}, "-9223372036854775808"},
        {2.0, "2.0"},
        {0.00001, "1e-5"},
        {0.0001, "0.0001"},
        {-0.0, "-0.0"},
        {1e16, "1e16"},
        {9999999999999998.0, "9999999999999998.0"},
        {-2.5e20, "-2.5e20"},
        {1.5e-5, "1.5e-5"},
        {0.1, "0.1"},
        {true, "true"},
        {false, "false"},
        {LookupDate{19782}, "date '2024-02-29'"},
        {LookupDate{-719893}, "date '-0001-01-01'"},
        {LookupDate{2932897}, "date '+10000-01-01'"},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(lookup_value_sql(cell), expected);
    // A row is its cells' literals in order, so each cell is written by its own kind without a
    // look at column types.
    EXPECT_EQ(lookup_row_sql({std::int64_t{1}, LookupNull{}, std::string("x")}), "(1, NULL, 'x')");
}

// The three writers share the digits but differ in when they use an exponent. From 1e16 up both
// JSON and SQL do, while 1e15 is still written out. Downwards SQL switches at 1e-5 and JSON only
// at 1e-6. The plain form has no exponent, drops a trailing `.0` and loses the sign of negative
// zero.
TEST(LookupSql, FloatTexts) {
    // value, as a JSON writer shows it, plain, as an SQL literal
    const std::tuple<double, const char*, const char*, const char*> cases[] = {
        {3.0, "3.0", "3", "3.0"},
        {2.5, "2.5", "2.5", "2.5"},
        {0.1, "0.1", "0.1", "0.1"},
        {1e20, "1e20", "100000000000000000000", "1e20"},
        {1e16, "1e16", "10000000000000000", "1e16"},
        {1e15, "1000000000000000.0", "1000000000000000", "1000000000000000.0"},
        {1.2345678901234567e19, "1.2345678901234567e19", "12345678901234567000", "1.2345678901234567e19"},
        {0.00001, "0.00001", "0.00001", "1e-5"},
        {0.000001, "1e-6", "0.000001", "1e-6"},
        {-0.0001, "-0.0001", "-0.0001", "-0.0001"},
        {-0.0, "-0.0", "0", "-0.0"},
        {5e-324, "5e-324", nullptr, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308", nullptr, "1.7976931348623157e308"},
    };
    for (const auto& [value, json, plain, sql] : cases) {
        EXPECT_EQ(float_text_json(value), json) << value;
        // A null pointer marks values whose plain text would run to hundreds of digits; the
        // smallest one is checked after the loop.
        if (plain != nullptr) {
            EXPECT_EQ(float_text_plain(value), plain) << value;
        }
        EXPECT_EQ(float_text_sql(value), sql) << value;
    }
    // The 5 stands at decimal place 324, hence 323 zeros before it.
    EXPECT_EQ(float_text_plain(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(LookupArrow, OneArrayPerColumnByItsType) {
    using enum LookupColumnType;
    // The rows cover a value of each type, a null in four of the columns with a day before 1970 in
    // the fifth, and mismatched cells.
    const LookupTable table{{"s", "i", "n", "b", "d"},
                            {string, integer, number, boolean, date},
                            {
                                {std::string("Österreich"), std::int64_t{-5}, 2.5, true, LookupDate{1}},
                                {LookupNull{}, LookupNull{}, LookupNull{}, LookupNull{}, LookupDate{-1}},
                                // A cell of another kind than its column's is null in the array.
                                {std::int64_t{7}, std::string("x"), true, 1.0, std::int64_t{3}},
                            }};
    auto batch = build_lookup_table(table);
    ASSERT_TRUE(batch) << batch.error().message;
    // Writing the batch as an IPC stream and reading it back checks schema, null marks and values
    // together, as a reader of the stream would meet them.
    auto stream = arrow::write_stream(batch->schema, std::vector<arrow::RecordBatch>{*batch});
    ASSERT_TRUE(stream);
    std::ostringstream dumped;
    auto read = arrow::dump_ipc(dumped, *stream);
    ASSERT_TRUE(read) << read.error().message;
    // Day 1 is 1970-01-02 and day -1 is 1969-12-31. The last row is all null: nothing is
    // converted, not even the integer 3 into a day or `true` into a number.
    EXPECT_EQ(
        dumped.str(),
        R"({"schema":[{"name":"s","type":"Utf8","nullable":true},{"name":"i","type":"Int64","nullable":true},)"
        R"({"name":"n","type":"Float64","nullable":true},{"name":"b","type":"Boolean","nullable":true},)"
        R"({"name":"d","type":"Date32","nullable":true}],"batches":[3],"rows":[["Österreich",-5,2.5,true,"1970-01-02"],)"
        R"([null,null,null,null,"1969-12-31"],[null,null,null,null,null]]})");
    for (const auto& field : batch->schema->fields) EXPECT_TRUE(field.metadata.empty());
    EXPECT_TRUE(batch->schema->metadata.empty());

    // A table without rows is no error as long as it has columns.
    LookupTable no_rows = table;
    no_rows.rows.clear();
    auto empty = build_lookup_table(no_rows);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->num_rows, 0);
    // The two rows don't help here: a batch takes its length from its arrays, and without columns
    // there are none.
    EXPECT_EQ(build_lookup_table(LookupTable{{}, {}, {{}, {}}}).error().message,
              "a record batch needs at least one column, which gives its row count");
}

}  // namespace
}  // namespace kiv
