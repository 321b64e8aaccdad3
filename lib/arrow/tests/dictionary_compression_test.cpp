/*
 * Dictionary columns and compressed bodies are read back and compared as the text of their rows.
 * The dictionary tests use batches from `colours` to show where a stream and a file differ when a
 * dictionary changes. The stream writer doesn't compress, so `compressed_stream` builds such a
 * stream from the encoder's parts, and can make its lengths lie. Its input comes from
 * `mixed_batch`, and the same batch written plainly gives the expected rows.
 */
#include "lib/arrow/body_codec.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/dump.h"
#include "lib/arrow/encoder.h"
#include "lib/arrow/file_writer.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>
#include <lz4frame.h>
#include <zstd.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace {

using namespace arrow;

std::shared_ptr<Schema> colour_schema() {
    return std::make_shared<Schema>(Schema{{field("colour", dictionary(int32(), utf8()))}});
}

// The indices must lie within `values`: `make_record_batch` refuses others, and the result is
// unwrapped here without a check. That is why the test of a bad index builds its column by hand.
RecordBatch colours(std::vector<std::string> values, std::vector<int32_t> indices) {
    Utf8Builder dictionary;
    for (const auto& v : values) dictionary.append(v);
    FixedWidthBuilder<int32_t> index;
    for (int32_t i : indices) index.append(i);
    ArrayData column = index.finish();
    // The index builder knows nothing of the values, so the dictionary is hung on the finished
    // index array.
    column.dictionary = std::make_shared<ArrayData>(dictionary.finish().value());
    return make_record_batch(colour_schema(), {column}).value();
}

std::string rows_of(const Stream& stream) { return dump_json(*stream.schema, stream.batches)["rows"].dump(); }

TEST(Dictionaries, AStreamReplacesThemAndAFileKeepsTheFirst) {
    // The first two batches have equal dictionaries in separate objects, so the file writer has to
    // compare contents, not pointers, to accept them. The third replaces the dictionary: its index
    // 0 means `green`, while the rows already read must keep `red` and `blue`.
    std::vector<RecordBatch> batches{colours({"red", "blue"}, {1, 0}), colours({"red", "blue"}, {0}),
                                     colours({"green"}, {0, 0})};
    auto stream = write_stream(colour_schema(), batches);
    ASSERT_TRUE(stream);
    auto read = read_stream(*stream);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(rows_of(*read), R"([["blue"],["red"],["red"],["green"],["green"]])");

    auto same = write_file(colour_schema(), std::span(batches).first(2));
    ASSERT_TRUE(same) << same.error().message;
    auto changed = write_file(colour_schema(), batches);
    ASSERT_FALSE(changed);
    EXPECT_EQ(
        changed.error().message,
        "the dictionary of column `colour` differs from the first batch's, and an IPC file can't replace a "
        "dictionary");
}

TEST(Dictionaries, IndicesOutsideTheDictionaryAreRefused) {
    Utf8Builder dictionary;
    dictionary.append("only");
    FixedWidthBuilder<int32_t> index;
    index.append(1);
    ArrayData column = index.finish();
    column.dictionary = std::make_shared<ArrayData>(dictionary.finish().value());
    auto batch = make_record_batch(colour_schema(), {column});
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message,
              "column `colour`: dictionary index 1 at entry 0 is outside the dictionary of 1");
}

// A stream whose batch body is compressed buffer by buffer, as other Arrow writers do it;
// `size_change` makes every buffer's stated length lie.
std::vector<std::byte> compressed_stream(const RecordBatch& batch, fb::CompressionType codec,
                                         int64_t size_change = 0) {
    // The schema is written by the ordinary encoder. The batch's arrays are only encoded into
    // parts, which are then compressed one by one and put into a message made by hand.
    ByteSink sink;
    ipc::Encoder encoder(sink);
    EXPECT_TRUE(encoder.write_schema(*batch.schema));
    ipc::EncodedBody plain;
    ipc::encode_arrays(batch.schema->fields, batch.columns, plain);
    std::vector<std::vector<std::byte>> compressed;
    std::vector<fb::Buffer> buffers;
    int64_t offset = 0;
    for (auto part : plain.parts) {
        std::vector<std::byte> out;
        // An empty buffer, such as the validity of a column without nulls, stays at zero bytes and
        // gets no length prefix.
        if (!part.empty()) {
            size_t bound = codec == fb::CompressionType::ZSTD ? ZSTD_compressBound(part.size())
                                                              : LZ4F_compressFrameBound(part.size(), nullptr);
            out.resize(8 + bound);
            // A compressed buffer starts with its uncompressed length as eight bytes, and the
            // codec's output follows. Only this number is falsified; the compressed data stays
            // sound.
            int64_t size = part.size() + size_change;
            std::memcpy(out.data(), &size, 8);
            size_t written =
                codec == fb::CompressionType::ZSTD
                    ? ZSTD_compress(out.data() + 8, bound, part.data(), part.size(), 1)
                    : LZ4F_compressFrame(out.data() + 8, bound, part.data(), part.size(), nullptr);
            out.resize(8 + written);
        }
        // The metadata states the exact length, while the next offset skips the padding as well: a
        // part of 70 bytes is listed as 70, and at 64-byte alignment the next one starts 128
        // further on. The final offset is the body length given to the message.
        buffers.emplace_back(offset, static_cast<int64_t>(out.size()));
        offset += ipc::padded(out.size());
        compressed.push_back(std::move(out));
    }
    // The spans point into `compressed`, which must stay unchanged until the message is written.
    std::vector<std::span<const std::byte>> parts(compressed.begin(), compressed.end());
    flatbuffers::FlatBufferBuilder b;
    // The field nodes are taken over as they are, since compression changes the buffers but not
    // the entry and null counts.
    auto header =
        fb::CreateRecordBatch(b, batch.num_rows, b.CreateVectorOfStructs(plain.nodes),
                              b.CreateVectorOfStructs(buffers), fb::CreateBodyCompression(b, codec));
    b.Finish(fb::CreateMessage(b, fb::MetadataVersion::V5, fb::MessageHeader::RecordBatch, header.Union(),
                               offset));
    EXPECT_TRUE(ipc::write_message(sink, {b.GetBufferPointer(), b.GetSize()}, parts));
    EXPECT_TRUE(ipc::write_end_of_stream(sink));
    return sink.take();
}

RecordBatch mixed_batch() {
    Utf8Builder texts;
    Int64Builder ints;
    // Row counts that are multiples of 7 are null in `n`, 15 of the 100, while `t` has no nulls.
    // The body thus has both an empty and a filled validity buffer, and the repeated texts give
    // the codecs something to shrink.
    for (int i = 0; i < 100; ++i) {
        texts.append(i % 3 ? "some repeated text" : "other");
        i % 7 ? ints.append(i) : ints.append_null();
    }
    auto schema = std::make_shared<Schema>(Schema{{field("t", utf8()), field("n", int64())}});
    return make_record_batch(schema, {texts.finish().value(), ints.finish()}).value();
}

TEST(Compression, Lz4FrameAndZstdBodiesAreRead) {
    RecordBatch batch = mixed_batch();
    auto plain = read_stream(write_stream(batch.schema, std::vector<RecordBatch>{batch}).value()).value();
    for (auto codec : {fb::CompressionType::LZ4_FRAME, fb::CompressionType::ZSTD}) {
        auto read = read_stream(compressed_stream(batch, codec));
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(rows_of(*read), rows_of(plain));
    }
}

TEST(Compression, LyingAndOversizedLengthsAreRefused) {
    RecordBatch batch = mixed_batch();
    for (auto codec : {fb::CompressionType::LZ4_FRAME, fb::CompressionType::ZSTD}) {
        // A stated length one too large and one too small must both fail, so the reader has to
        // compare it with what the codec really produced.
        EXPECT_FALSE(read_stream(compressed_stream(batch, codec, 1)));
        EXPECT_FALSE(read_stream(compressed_stream(batch, codec, -1)));
    }
    ReadOptions small;
    // The text column's offsets alone pass this limit: 101 of them at four bytes are 404. The
    // refusal therefore names `t`, the first column.
    small.max_decompressed_bytes = 100;
    auto refused = read_stream(compressed_stream(batch, fb::CompressionType::ZSTD), small);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "column `t`: the compressed buffers of a message expand beyond 100 bytes");
}

}  // namespace
