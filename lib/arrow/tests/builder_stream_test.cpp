/*
 * Columns made by the builders are sent through the stream and the file format and compared with
 * known values after reading. `lookup_batch` makes the shared batch and `expect_lookup_values`
 * holds the same values written out a second time, so the two must change together. Other tests
 * look at the framing bytes, at a writer that goes on after refusing a batch, and at a file on
 * disk. The last test leaves the formats aside and checks how the text builder finds invalid
 * UTF-8.
 */
#include "lib/arrow/builder.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/file_writer.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace arrow;

// The five column kinds that the builders make, with a null in each.
RecordBatch lookup_batch() {
    // The null stands at a different place from column to column: first in the floats, in the
    // middle of the names, last in the others. A validity bitmap that is shifted or mixed up
    // between columns therefore shows.
    Utf8Builder names;
    names.append("DE");
    names.append_null();
    names.append("Österreich");
    Int64Builder ints;
    ints.append(-5);
    ints.append(7);
    ints.append_null();
    Float64Builder floats;
    floats.append_null();
    floats.append(2.5);
    floats.append(-0.0);
    BooleanBuilder flags;
    flags.append(true);
    flags.append(false);
    flags.append_null();
    Date32Builder dates;
    dates.append(1);
    dates.append(-1);
    dates.append_null();
    auto schema =
        std::make_shared<Schema>(Schema{{field("name", utf8()), field("n", int64()), field("x", float64()),
                                         field("ok", boolean()), field("day", date32())},
                                        {}});
    // Only the text builder's `finish` gives a result that has to be unwrapped; the others return
    // their array directly.
    auto batch = make_record_batch(
        schema, {names.finish().value(), ints.finish(), floats.finish(), flags.finish(), dates.finish()});
    // An `ASSERT` can't stand here, as it returns without a value and this function has one to
    // return.
    EXPECT_TRUE(batch) << batch.error().message;
    return *batch;
}

// A failed `ASSERT` leaves only this helper, and the calling test goes on.
void expect_lookup_values(const RecordBatch& batch) {
    ASSERT_EQ(batch.num_rows, 3);
    ASSERT_EQ(batch.columns.size(), 5u);
    const auto& names = batch.columns[0];
    // Entry 2 lies between offsets 2 and 3. The `Ö` takes two bytes in UTF-8, so the length is 11
    // for ten letters: the offsets count bytes.
    const int32_t* offsets = names.buffers[1].as<int32_t>();
    EXPECT_EQ(std::string(names.buffers[2].as<char>() + offsets[2], offsets[3] - offsets[2]), "Österreich");
    EXPECT_TRUE(is_null(utf8(), names, 1));
    EXPECT_EQ(batch.columns[1].buffers[1].as<int64_t>()[0], -5);
    EXPECT_TRUE(is_null(int64(), batch.columns[1], 2));
    EXPECT_EQ(batch.columns[2].buffers[1].as<double>()[1], 2.5);
    // Booleans are packed one bit per entry, lowest bit first, so they can't be read through a
    // typed pointer like the other columns.
    EXPECT_TRUE(bit_is_set(batch.columns[3].buffers[1].data(), 0));
    EXPECT_FALSE(bit_is_set(batch.columns[3].buffers[1].data(), 1));
    EXPECT_TRUE(is_null(boolean(), batch.columns[3], 2));
    EXPECT_EQ(batch.columns[4].buffers[1].as<int32_t>()[1], -1);
    for (const auto& column : batch.columns) EXPECT_EQ(column.null_count, 1);
}

TEST(Builders, BuildNullableColumnsAndRefuseABatchWithoutColumns) {
    expect_lookup_values(lookup_batch());
    auto empty = make_record_batch(std::make_shared<Schema>(), {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "a record batch needs at least one column, which gives its row count");
    Int64Builder no_nulls;
    no_nulls.append(1);
    // Without nulls the validity buffer stays empty, which readers take as every entry being
    // valid.
    EXPECT_TRUE(no_nulls.finish().buffers[0].empty());
}

TEST(Stream, RoundTripsBatchesWhetherFedWholeOrByteByByte) {
    RecordBatch batch = lookup_batch();
    auto bytes = write_stream(batch.schema, std::vector<RecordBatch>{batch, batch});
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto whole = read_stream(Buffer::copy_of(*bytes));
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->schema->fields, batch.schema->fields);
    ASSERT_EQ(whole->batches.size(), 2u);
    expect_lookup_values(whole->batches[1]);

    StreamReader reader;
    size_t batches = 0;
    // Feeding single bytes puts a break at every possible place, inside the length, the metadata
    // and the body. Batches are drawn after each byte, so one is checked as soon as its last byte
    // has arrived, and the count shows that none is lost or given twice.
    for (std::byte b : *bytes) {
        ASSERT_TRUE(reader.consume(std::span<const std::byte>(&b, 1)));
        while (auto next = reader.next_batch()) {
            expect_lookup_values(*next);
            ++batches;
        }
    }
    EXPECT_TRUE(reader.finish());
    EXPECT_TRUE(reader.ended());
    EXPECT_EQ(batches, 2u);
}

TEST(Stream, MessagesAre64ByteAlignedVersion5) {
    RecordBatch batch = lookup_batch();
    auto bytes = write_stream(batch.schema, std::vector<RecordBatch>{batch});
    ASSERT_TRUE(bytes);
    // Every message starts at a multiple of 64: the last 8 bytes are the end-of-stream marker.
    EXPECT_EQ((bytes->size() - 8) % 64, 0u);
    uint32_t marker, length;
    std::memcpy(&marker, bytes->data(), 4);
    std::memcpy(&length, bytes->data() + 4, 4);
    // The marker comes first and the metadata length second. The schema message has no body, so
    // its eight-byte prefix and metadata alone must fill whole blocks of 64: a length of 120 would
    // do, as 8 + 120 = 128.
    EXPECT_EQ(marker, 0xFFFFFFFFu);
    EXPECT_EQ((8 + length) % 64, 0u);
}

TEST(File, RoundTripsAndRefusesABatchOfAnotherSchema) {
    RecordBatch batch = lookup_batch();
    ByteSink sink;
    auto writer = FileWriter::open(sink, batch.schema);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->append(batch));
    RecordBatch other = batch;
    // The schema is shared with `batch`, so a copy is renamed; changing it in place would change
    // both sides of the comparison.
    auto schema = std::make_shared<Schema>(*batch.schema);
    schema->fields[0].name = "other";
    other.schema = schema;
    auto refused = (*writer)->append(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the batch's schema differs from the file's");
    // A refused batch must leave the writer usable and nothing of itself in the file: the sound
    // batch after it is accepted, and the reader finds two batches, not three.
    ASSERT_TRUE((*writer)->append(head(batch, 2)));
    ASSERT_TRUE((*writer)->finish());
    auto file = read_file(Buffer::copy_of(sink.bytes()));
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(file->batches.size(), 2u);
    expect_lookup_values(file->batches[0]);
    EXPECT_EQ(file->batches[1].num_rows, 2);
}

// Columns without nulls have empty validity buffers, which may have no memory behind them.
TEST(File, WritesBatchesWithoutNullsToDisk) {
    auto schema = std::make_shared<Schema>();
    schema->fields = {field("n", int64())};
    Int64Builder numbers;
    numbers.append(1), numbers.append(2);
    auto batch = make_record_batch(schema, {numbers.finish()});
    ASSERT_TRUE(batch);
    // The process id keeps test runs at the same time from writing to one path.
    auto path =
        std::filesystem::temp_directory_path() / ("arrow-file-" + std::to_string(::getpid()) + ".arrow");
    auto writer = FileWriter::create(path.string(), schema);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->append(*batch));
    // The footer that a reader starts from stands at the end of the file, so the file has to be
    // finished before it is opened.
    ASSERT_TRUE((*writer)->finish());
    auto reader = FileReader::open(path.string());
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ((*reader)->read_batch(0)->num_rows, 2);
    std::filesystem::remove(path);
}

}  // namespace

// The whole-range check must find exactly the entries a check of each one would: a letter cut
// between two entries, a bad byte after nulls, and nothing before `from`.
TEST(Utf8Builder, FindsTheFirstEntryThatIsNotUtf8) {
    struct Case {
        std::vector<std::optional<std::string>> entries;
        int64_t from;
        std::optional<int64_t> first;
    };
    const std::optional<std::string> null;
    // In the third case the bytes joined together read `aéb`, which is valid, but entry 1 holds
    // half of the `é`, so the answer is 1. Nulls count as entries, which puts the bad byte after
    // two nulls and `ok` at 3. The answer is an index into the whole builder and not relative to
    // `from`: starting at 1, the cut-off character is still reported as entry 2.
    for (const auto& [entries, from, first] : std::vector<Case>{
             {{"a", "Österreich", null, ""}, 0, std::nullopt},
             {{}, 0, std::nullopt},
             {{"a", "\xC3", "\xA9", "b"}, 0, 1},
             {{"\xC3\xA9", "\xA9"}, 0, 1},
             {{null, null, "ok", "\xFF"}, 0, 3},
             {{"\xFF", "ok", "\xE2\x82"}, 1, 2},
             {{"\xFF", "ok"}, 1, std::nullopt},
         }) {
        Utf8Builder texts;
        for (const auto& entry : entries) {
            if (entry)
                texts.append(*entry);
            else
                texts.append_null();
        }
        EXPECT_EQ(texts.first_invalid_text(from), first) << entries.size() << " entries from " << from;
    }
}
