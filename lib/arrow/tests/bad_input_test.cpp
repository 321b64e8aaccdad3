// Bad input gives an error text, never a crash or an allocation the input doesn't justify.

#include "lib/arrow/builder.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/file_writer.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace arrow;

// Each call makes a new object, so the batch and the stream in `text_stream` hold schemas that are
// equal but not the same pointer.
std::shared_ptr<Schema> text_schema() { return std::make_shared<Schema>(Schema{{field("t", utf8())}, {}}); }

// The sound stream that the tests below damage. Its offsets are 0, 3, 5 over the five bytes
// `abcde`, and there are no nulls; the byte positions and error texts in the tests depend on
// exactly these two entries.
std::vector<std::byte> text_stream() {
    Utf8Builder texts;
    texts.append("abc");
    texts.append("de");
    auto batch = make_record_batch(text_schema(), {texts.finish().value()});
    return write_stream(text_schema(), std::vector<RecordBatch>{*batch}).value();
}

// Success comes back as a text too, so that an input accepted by mistake shows up as a plain
// mismatch with the expected message.
std::string stream_error(std::span<const std::byte> bytes) {
    auto read = read_stream(bytes);
    return read ? std::string("no error") : read.error().message;
}

// Overwrites four bytes in the machine's own byte order, with no bounds check: `at + 4` must not
// exceed the size.
void put_u32(std::vector<std::byte>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Where the batch message of a one-batch stream starts: after the schema message.
size_t batch_message_offset(const std::vector<std::byte>& bytes) {
    // A message starts with a four-byte marker and the four-byte length of its metadata, padding
    // included. A schema message has no body, so the next message starts right after the metadata:
    // with a length of 248 that is at 8 + 248 = 256.
    uint32_t schema_length;
    std::memcpy(&schema_length, bytes.data() + 4, 4);
    return 8 + schema_length;
}

TEST(BadStream, EveryTruncationIsAnErrorOrAShorterStream) {
    std::vector<std::byte> bytes = text_stream();
    // The loop starts at zero bytes and stops one short of the whole stream. Two cuts are
    // accepted: after the schema message, which leaves a stream of no batches, and before the
    // eight-byte end marker, which a reader can do without.
    for (size_t size = 0; size < bytes.size(); ++size) {
        auto read = read_stream(std::span(bytes).first(size));
        // Cut at a message boundary, the stream is shorter but sound.
        if (size == batch_message_offset(bytes) || size == bytes.size() - 8) {
            ASSERT_TRUE(read) << read.error().message;
            continue;
        }
        ASSERT_FALSE(read) << "size " << size;
    }
    // Twelve bytes hold the marker, the length and only four bytes of the metadata. An empty input
    // is told apart from this, as no message was begun.
    EXPECT_EQ(stream_error(std::span(bytes).first(12)), "the stream ends inside a message");
    EXPECT_EQ(stream_error({}), "the stream has no schema");
}

TEST(BadStream, LyingLengthsAndOffsetsAreRefused) {
    std::vector<std::byte> bytes = text_stream();
    size_t batch = batch_message_offset(bytes);
    uint32_t metadata_length;
    std::memcpy(&metadata_length, bytes.data() + batch + 4, 4);
    // The body follows the batch's metadata. Its offsets take 12 bytes, padded to 64, so the
    // offsets stand at `body`, `body + 4` and `body + 8`, and the text starts at `body + 64`.
    size_t body = batch + 8 + metadata_length;

    auto huge_metadata = bytes;
    // This length still fits a signed 32-bit number, so it is taken as a length and the input runs
    // out. The next one, 0x90000000, is above that range and is refused for its value, before the
    // size of the input matters.
    put_u32(huge_metadata, batch + 4, 0x7FFFFFF0);
    EXPECT_EQ(stream_error(huge_metadata), "the stream ends inside a message");
    put_u32(huge_metadata, batch + 4, 0x90000000);
    EXPECT_EQ(stream_error(huge_metadata), "a message states the metadata length 2415919104");

    // The offsets buffer is the first body part (the validity buffer is empty): point the
    // last offset past the data, then make the offsets decrease.
    auto past_data = bytes;
    put_u32(past_data, body + 8, 1000);
    EXPECT_EQ(stream_error(past_data), "column `t`: the last offset 1000 is beyond the data size 5");
    // The offsets become 0, 6, 5. The last one still equals the data size, so the check of the
    // last offset passes and only the comparison of neighbours can find the fault.
    auto decreasing = bytes;
    put_u32(decreasing, body + 4, 6);
    EXPECT_EQ(stream_error(decreasing), "column `t`: offset 2 is smaller than the one before it");

    auto bad_text = bytes;
    // The `a` of `abc` becomes the first byte of a two-byte character, and the `b` after it can't
    // continue one.
    bad_text[body + 64] = std::byte{0xC3};
    EXPECT_EQ(stream_error(bad_text), "column `t`: a text is not valid UTF-8");
}

TEST(BadText, OnlyValidEntriesMustBeUtf8ButEveryOffsetIsChecked) {
    auto bytes = [](std::string_view text) {
        return Buffer::copy_of({reinterpret_cast<const std::byte*>(text.data()), text.size()});
    };
    // Takes exactly four offsets, as 16 bytes are copied whatever the vector holds. The array goes
    // straight to `validate_array`, so the messages lack the column name that the stream reader
    // puts in front.
    auto texts = [&](std::vector<int32_t> offsets, std::string_view data) {
        ArrayData array;
        array.length = 3;
        array.null_count = 1;
        uint8_t validity = 0b101;  // the middle entry is null
        array.buffers = {Buffer::copy_of({reinterpret_cast<const std::byte*>(&validity), 1}),
                         Buffer::copy_of({reinterpret_cast<const std::byte*>(offsets.data()), 16}),
                         bytes(data)};
        return validate_array(utf8(), array);
    };
    struct Case {
        std::vector<int32_t> offsets;
        std::string_view data;
        const char* error;  // empty: valid
    };
    // In the first case the bad bytes belong to the null entry and are let through; its literal is
    // split because a hex escape would swallow the `b`. In the second, the data as a whole is
    // valid UTF-8, yet offset 2 cuts a character, so entry 2 starts with a continuation byte. In
    // `{0, 3, 1, 4}` the step back from 3 to 1 lies in the null entry, and is refused all the
    // same.
    const Case cases[] = {
        {{0, 1, 3, 4},
         "a\xff\xfe"
         "b",
         ""},
        {{0, 1, 2, 4},
         "a\xc3\xa9"
         "b",
         "a text is not valid UTF-8"},  // entry 2 starts inside a character
        {{0, 2, 3, 4}, "\xc3x-b", "a text is not valid UTF-8"},
        {{0, 1, 1, 3}, "a\xc3\xa9", ""},
        {{0, 1, 2, 3}, "a-\xff", "a text is not valid UTF-8"},
        {{0, 3, 1, 4}, "abcd", "offset 2 is smaller than the one before it"},
        {{0, 1, 3, 9}, "abcd", "the last offset 9 is beyond the data size 4"},
    };
    for (const Case& c : cases) {
        auto checked = texts(c.offsets, c.data);
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.error) << c.data;
    }
}

TEST(BadStream, UnverifiableMetadataAndMisplacedMessagesAreRefused) {
    std::vector<std::byte> bytes = text_stream();
    auto garbage = bytes;
    // The damage starts at byte 8, behind the marker and the length, so the message is still
    // framed correctly and the flatbuffer verifier is what refuses it.
    for (size_t i = 8; i < 24; ++i) garbage[i] = std::byte{0xEE};
    EXPECT_EQ(stream_error(garbage), "a message's metadata is not a valid flatbuffer");

    size_t batch = batch_message_offset(bytes);
    std::vector<std::byte> batch_first(bytes.begin() + batch, bytes.end());
    EXPECT_EQ(stream_error(batch_first), "a record batch comes before the schema");

    // The copy ends where the batch begins, so the whole stream appended to it gives schema,
    // schema, batch, end marker.
    std::vector<std::byte> two_schemas(bytes.begin(), bytes.begin() + batch);
    two_schemas.insert(two_schemas.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(stream_error(two_schemas), "the stream has a second schema message");

    auto trailing = bytes;
    trailing.insert(trailing.end(), bytes.begin(), bytes.begin() + 8);
    EXPECT_EQ(stream_error(trailing), "data follows the end-of-stream marker");
}

// After an error the reader can't know where the next message starts, so even a sound stream must
// not revive it, and `finish` has to report failure too.
TEST(BadStream, AFailedReaderStaysFailed) {
    std::vector<std::byte> bytes = text_stream();
    for (size_t i = 8; i < 24; ++i) bytes[i] = std::byte{0xEE};
    StreamReader reader;
    EXPECT_FALSE(reader.consume(bytes));
    EXPECT_FALSE(reader.consume(text_stream()));
    EXPECT_FALSE(reader.finish());
}

TEST(BadStream, ABatchBeyondTheRowLimitIsRefused) {
    // Rows of a batch without columns cost no bytes: 984 bytes could state 1.6e18 of them.
    auto no_columns = std::make_shared<Schema>();
    // The batch is put together by hand because `make_record_batch` refuses one without columns.
    // The default limit is inclusive: 2147483647 rows pass, while 2^60 rows are refused with the
    // number in the message.
    auto stream = [&](int64_t rows) {
        return write_stream(no_columns, std::vector<RecordBatch>{RecordBatch{no_columns, rows, {}}}).value();
    };
    auto at_limit = read_stream(stream(2147483647));
    ASSERT_TRUE(at_limit) << at_limit.error().message;
    EXPECT_EQ(at_limit->batches[0].num_rows, 2147483647);
    EXPECT_EQ(stream_error(stream(int64_t{1} << 60)),
              "the batch states 1152921504606846976 rows, more than the limit of 2147483647");
    // The limit is an option, and a caller who raises it to 2^40 may read a batch of exactly that
    // size.
    ReadOptions larger;
    larger.max_batch_rows = int64_t{1} << 40;
    EXPECT_TRUE(read_stream(stream(int64_t{1} << 40), larger));
}

TEST(BadFile, WrongMagicShortFilesAndLyingFootersAreRefused) {
    Utf8Builder texts;
    texts.append("abc");
    auto batch = make_record_batch(text_schema(), {texts.finish().value()});
    std::vector<std::byte> file = write_file(text_schema(), std::vector<RecordBatch>{*batch}).value();
    auto error = [](const std::vector<std::byte>& bytes) {
        auto read = read_file(Buffer::copy_of(bytes));
        return read ? std::string("no error") : read.error().message;
    };
    EXPECT_EQ(error(file), "no error");
    EXPECT_EQ(error(text_stream()), "the file doesn't have the magic of an Arrow file");
    EXPECT_EQ(error(std::vector<std::byte>(file.begin(), file.begin() + 12)),
              "the file is too short for an Arrow file");
    auto lying = file;
    // A file ends with the four-byte footer length and the six bytes of magic, so the length
    // starts ten bytes before the end.
    put_u32(lying, file.size() - 10, 0x7FFFFFFF);
    EXPECT_EQ(error(lying), "the file states the footer length 2147483647");
    // Seven bytes take away the whole closing magic and one byte of the length; the opening magic
    // alone isn't enough.
    auto truncated = std::vector<std::byte>(file.begin(), file.end() - 7);
    EXPECT_EQ(error(truncated), "the file doesn't have the magic of an Arrow file");
    auto missing = FileReader::open("/nonexistent/x.arrow");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "can't open `/nonexistent/x.arrow`: No such file or directory");
}

}  // namespace
