// Every type through the stream and the file format, with values checked through the display
// text of each entry.

#include "lib/arrow/access.h"
#include "lib/arrow/dump.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/file_writer.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"
#include "lib/arrow/tests/every_type.h"
#include "lib/arrow/type_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <initializer_list>

namespace {

using namespace arrow;
using namespace arrow::testing;

// One batch per type goes through both formats, and the dump of what comes back is compared with
// the cells written by hand in the fixture. Comparing with those cells, not with a dump of the
// input, also catches an error that writer and reader share.
TEST(AllTypes, RoundTripThroughStreamAndFile) {
    for (const Case& c : every_type()) {
        SCOPED_TRACE(arrow_type_text(c.type));
        auto schema = std::make_shared<Schema>(Schema{{field("c", c.type)}, {{"origin", "test"}}});
        auto batch = make_record_batch(schema, {c.array});
        ASSERT_TRUE(batch) << batch.error().message;
        nlohmann::ordered_json expected = nlohmann::ordered_json::array();
        // A cell becomes a row of its own, since the schema has one column: `[true,false,null]`
        // turns into `[[true],[false],[null]]`, the shape of the dump's rows.
        for (const auto& cell : nlohmann::ordered_json::parse(c.cells)) expected.push_back({cell});
        // The second batch repeats the first two entries, so the dump has 3 + 2 = 5 rows and row 3
        // must equal row 0.
        std::vector<RecordBatch> batches{*batch, head(*batch, 2)};
        auto stream = write_stream(schema, batches);
        auto file = write_file(schema, batches);
        ASSERT_TRUE(stream && file);
        // Both readers give the same result type, which lets one loop hold the stream and the file
        // to the same checks.
        for (auto read : {read_stream(Buffer::copy_of(*stream)), read_file(Buffer::copy_of(*file))}) {
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read->schema, *schema);
            ASSERT_EQ(read->batches.size(), 2u);
            auto rows = dump_json(*read->schema, read->batches)["rows"];
            EXPECT_EQ(rows.size(), 5u);
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
            EXPECT_EQ(rows[3], expected[0]);
        }
        auto empty = write_stream(schema, std::vector<RecordBatch>{empty_batch(schema)});
        ASSERT_TRUE(empty);
        auto read_empty = read_stream(*empty);
        ASSERT_TRUE(read_empty) << read_empty.error().message;
        EXPECT_EQ(read_empty->batches.at(0).num_rows, 0);
    }
}

TEST(AllTypes, EmptyBatchesOfEverySchemaAreValid) {
    std::vector<Field> fields;
    // The type's text serves as the field name, so a failed check below names its type.
    for (const Case& c : every_type()) fields.push_back(field(arrow_type_text(c.type), c.type));
    auto schema = std::make_shared<Schema>(Schema{fields});
    RecordBatch empty = empty_batch(schema);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_TRUE(validate_array(fields[i].type, empty.columns[i])) << fields[i].name;
}

}  // namespace
