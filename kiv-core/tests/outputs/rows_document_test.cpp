// Rows documents: their exact bytes from spool files, and a Binding's documents in one folder.

#include "kiv-core/src/outputs/rows_document.h"

#include "kiv-core/tests/outputs/output_fixture.h"
#include "lib/arrow/tests/every_type.h"

namespace kiv {
namespace {

using arrow::testing::array_of;
using arrow::testing::buffer_of;
using arrow::testing::last_null;
using testing::batch_of;
using testing::read_text;
using testing::StageFixture;
namespace fs = std::filesystem;

TEST(RowsDocument, ExactBytesAcrossBatches) {
    StageFixture f;
    f.add_result_set("q", "orders",
                     {batch_of({1}, {"a\"b"}), batch_of({}, {}), batch_of({2, 3}, {std::nullopt, "µ"})});
    auto out = f.project / "orders.json";
    // The row count is an argument because row_count stands ahead of the rows in the document.
    ASSERT_TRUE(write_rows_json(f.state.result_sets[0].spool_path, out, 3));
    EXPECT_EQ(
        read_text(out),
        R"({"schema_version":"kiv/rows/v1","columns":[{"name":"id","type":"Int64"},{"name":"label","type":"Utf8"}],)"
        R"("row_count":3,"rows":[[1,"a\"b"],[2,null],[3,"µ"]]})"
        "\n");
    // There is no batch to take the schema from, so it is passed separately. The document must
    // still close its empty rows array properly.
    f.add_result_set("e", "empty", {}, batch_of({}, {}).schema);
    ASSERT_TRUE(write_rows_json(f.state.result_sets[1].spool_path, out, 0));
    EXPECT_TRUE(read_text(out).ends_with(R"("row_count":0,"rows":[]})"
                                         "\n"));
}

TEST(RowsDocument, CellsByType) {
    StageFixture f;
    auto schema = std::make_shared<const arrow::Schema>(arrow::Schema{{
        arrow::field("f64", arrow::float64()),
        arrow::field("f32", arrow::float32()),
        arrow::field("f16", arrow::float16()),
        arrow::field("u64", arrow::uint64()),
        arrow::field("day", arrow::date32()),
        arrow::field("flag", arrow::boolean()),
    }});
    // Three rows per column, the last one null throughout; the zeros in its slots are filler that
    // must not be printed. The boolean column is a bitmap read from the lowest bit, so 0b01 means
    // true, then false. Day 19782 after 1970-01-01 is 2024-02-29.
    auto batch = arrow::make_record_batch(
        schema, {
                    array_of(3, 1, {last_null(), buffer_of<double>({1.0, std::nan(""), 0})}),
                    array_of(3, 1, {last_null(), buffer_of<float>({0.1f, -INFINITY, 0})}),
                    array_of(3, 1, {last_null(), buffer_of<uint16_t>({0x3E00, 0xBC00, 0})}),
                    array_of(3, 1, {last_null(), buffer_of<uint64_t>({~0ull, 7, 0})}),
                    array_of(3, 1, {last_null(), buffer_of<int32_t>({19782, 0, 0})}),
                    array_of(3, 1, {last_null(), buffer_of<uint8_t>({0b01})}),
                });
    ASSERT_TRUE(batch) << batch.error().message;
    f.add_result_set("q", "types", {*batch});
    auto out = f.project / "types.json";
    ASSERT_TRUE(write_rows_json(f.state.result_sets[0].spool_path, out, 3));
    auto document = Json::parse(read_text(out));
    // NaN and -Infinity have no JSON spelling and become null. The half floats come out as
    // strings. The largest 64-bit unsigned value keeps all its digits, which a detour through
    // double would lose.
    EXPECT_EQ(document["rows"].dump(),
              R"([[1.0,0.10000000149011612,"1.5",18446744073709551615,"2024-02-29",true],)"
              R"([null,null,"-1",7,"1970-01-01",false],[null,null,null,null,null,null]])");
    // The comparison above went through a parser, which prints numbers in its own way. This one
    // looks at the text as written: 1.0 keeps its decimal, and 0.1f shows its value widened to
    // double.
    EXPECT_NE(read_text(out).find("[1.0,0.10000000149011612,"), std::string::npos);
}

TEST(RowsDocument, OneDocumentPerResultSetInTheFolder) {
    StageFixture f;
    f.add_result_set("q1", "orders", {batch_of({1}, {"a"})});
    f.add_result_set("q2", "items", {batch_of({2}, {"b"})});
    // The folder is the given one, then the report name, then the last argument, or "default" when
    // that is unset.
    auto folder = rows_document_folder(f.state, "out/json", std::nullopt);
    EXPECT_EQ(folder, f.project / "out/json/daily/default");
    EXPECT_EQ(rows_document_folder(f.state, "j", "eu"), f.project / "j/daily/eu");
    ASSERT_TRUE(write_rows_documents(f.state, folder));
    EXPECT_TRUE(read_text(folder / "orders.json").starts_with(R"({"schema_version":"kiv/rows/v1")"));
    EXPECT_TRUE(fs::exists(folder / "items.json"));

    struct Case {
        std::vector<const char*> names;
        const char* error;
    };
    // Both kinds of slash are refused in a name, whatever the platform's own separator is.
    for (const Case& c : {
             Case{{"../../escape"}, "`../../escape` can't be used in a file name"},
             Case{{"a\\b"}, "`a\\b` can't be used in a file name"},
             Case{{"same", "same"},
                  "the queries `q0` and `q1` would both write the rows document same.json; give them "
                  "different "
                  "`tab_name:`s"},
         }) {
        StageFixture g;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            g.add_result_set("q" + std::to_string(i), c.names[i], {batch_of({1}, {"a"})});
        auto target = g.project / "json";
        auto written = write_rows_documents(g.state, target);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), (RunError{c.error, DiagnosticCode::run_failed}));
        // All names are checked before anything is created, so a refused run leaves not even the
        // folder behind.
        EXPECT_FALSE(fs::exists(target));
    }
}

}  // namespace
}  // namespace kiv
