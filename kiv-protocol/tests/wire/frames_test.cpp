/*
 * Exercises reading and writing of wire frames over in-memory files. A frame is a four-byte
 * big-endian length followed by a payload, whose first byte selects a JSON body (`J`) or Arrow
 * bytes (`A`). The reading tests build raw bytes and decode one frame from a fresh reader,
 * comparing exact error texts where the text is fixed. The writing tests hand the writer a
 * duplicate descriptor and keep the first one to look at the same open file.
 */
#include "kiv-protocol/src/wire/frames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>
#include "kiv-protocol/tests/wire/fd_contents.h"

namespace kiv {
namespace {

os::Fd memory_file(std::string_view bytes) {
    int fd = ::memfd_create("frames", 0);
    EXPECT_GE(fd, 0);
    // Writing leaves the file offset at the end, so the rewind below is needed for the reader to
    // start at the first byte.
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    return os::Fd(fd);
}

std::string frame(std::string_view payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    // The length counts the type byte too: payload `J{}` gets the header 00 00 00 03.
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out.append(payload);
}

ReadOutcome read_one(std::string_view bytes) {
    BufferedReader reader(memory_file(bytes));
    return read_frame(reader);
}

std::string error_of(std::string_view bytes) {
    auto outcome = read_one(bytes);
    EXPECT_FALSE(outcome.has_value());
    // The error may be taken only from a failed outcome; this marker makes the caller's comparison
    // fail readably instead.
    if (outcome) return "<frame>";
    return outcome.error().message;
}

TEST(Frames, FaultsOfTheHeaderAndLength) {
    // A stream that ends before a header begins has its own kind, End, apart from one that stops
    // after one to three header bytes.
    auto end = read_one("");
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, FrameError::Kind::End);
    // The lengths are spelled out because the literals hold NUL bytes, at which a plain C string
    // would stop.
    for (std::string cut :
         {std::string("\x00", 1), std::string("\x00\x00", 2), std::string("\x00\x00\x00", 3)})
        EXPECT_EQ(error_of(cut), "stream ended inside a frame header");
    EXPECT_EQ(error_of(std::string("\x00\x00\x00\x00", 4)), "frame length 0 is out of range");
    // 0x40000001 is 1073741825, one past the largest length the reader takes.
    EXPECT_EQ(error_of(std::string("\x40\x00\x00\x01", 4)), "frame length 1073741825 is out of range");
    // The largest valid length is read, and cut short here: nothing of that size is allocated first.
    EXPECT_EQ(error_of(std::string("\x40\x00\x00\x00J{}", 7)), "stream ended inside a 1073741824-byte frame");
    EXPECT_EQ(error_of(std::string("\x00\x00\x00\x64", 4) + std::string(50, 'A')),
              "stream ended inside a 100-byte frame");
    // Cut short after the body's first chunk was read and its memory grown.
    EXPECT_EQ(error_of(std::string("\x00\x50\x00\x00", 4) + "A" + std::string(9 << 19, 'x')),
              "stream ended inside a 5242880-byte frame");
}

TEST(Frames, TypeBytes) {
    // A payload of the type byte alone is a valid, empty Arrow body, whereas an empty JSON body is
    // a parse error.
    auto empty_arrow = read_one(frame("A"));
    ASSERT_TRUE(empty_arrow);
    EXPECT_TRUE(std::get<ArrowBytes>(*empty_arrow).bytes.empty());
    EXPECT_TRUE(error_of(frame("J")).starts_with("invalid JSON: parse error at line 1, column 1"));
    EXPECT_EQ(error_of(frame("j{}")), "unknown frame type byte 0x6a");
    EXPECT_EQ(error_of(frame("\n{}")), "unknown frame type byte 0x0a");
}

TEST(Frames, JsonBodies) {
    // Whitespace after the document is accepted, but a further token, as in the `x` case below, is
    // not.
    auto object = read_one(frame("J{\"a\":1}\r\n"));
    ASSERT_TRUE(object);
    EXPECT_EQ(std::get<Json>(*object), Json::parse("{\"a\":1}"));
    EXPECT_TRUE(error_of(frame("J{\"a\":1} x")).starts_with("invalid JSON: "));
    auto array = read_one(frame("J[1,2]"));
    ASSERT_TRUE(array);
    EXPECT_TRUE(std::get<Json>(*array).is_array());

    // A repeated key keeps the last value at the first key's place.
    auto repeated = read_one(frame("J{\"a\":1,\"b\":2,\"a\":3}"));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(std::get<Json>(*repeated).dump(), "{\"a\":3,\"b\":2}");

    // The nesting limit is inclusive: 128 open arrays pass and the 129th is refused.
    std::string deep_ok = "J" + std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(read_one(frame(deep_ok)));
    std::string too_deep = "J" + std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(error_of(frame(too_deep)), "invalid JSON: nesting deeper than 128 levels");
    EXPECT_TRUE(error_of(frame("J\xEF\xBB\xBF{}")).starts_with("invalid JSON: "));
}

// `size` bytes of a pattern that differs with `seed`.
std::string patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // `i * 7` alone repeats after 256 bytes; the `i / 4096` term shifts the pattern by one per
    // 4096 bytes, so a block copied to the wrong place shows. With seed 1, byte 0 is 1 and byte
    // 4096 is 2.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096 + seed) & 0xff);
    return bytes;
}

TEST(Frames, WrittenFramesReadBackOneByOne) {
    int fd = ::memfd_create("out", 0);
    {
        // The duplicate shares its offset with `fd`. Reading the contents below goes on to the end
        // of the file, which leaves the offset where the writer would continue.
        BufferedWriter writer{os::Fd(::dup(fd))};
        std::string json = "J{}";
        ASSERT_TRUE(write_frame(writer, std::as_bytes(std::span(json))));
        // A payload larger than the buffer goes straight through.
        std::string big = patterned(20000, 1);
        ASSERT_TRUE(write_arrow_frame(writer, std::as_bytes(std::span(big))));
        std::string small = "arrow";
        ASSERT_TRUE(write_arrow_frame(writer, std::as_bytes(std::span(small))));
        // Each frame is flushed on its own.
        EXPECT_EQ(testing::fd_contents(fd).size(), 4 + 3 + 4 + 1 + big.size() + 4 + 1 + small.size());
        // A payload needs at least its type byte, and a zero length is also what the reader
        // refuses.
        EXPECT_FALSE(write_frame(writer, {}));
    }
    ::lseek(fd, 0, SEEK_SET);
    // The braces matter: with parentheses this line would declare a function taking a parameter
    // named `fd`.
    BufferedReader reader{os::Fd(fd)};
    auto first = read_frame(reader);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<Json>(*first).dump(), "{}");
    for (std::string expected : {patterned(20000, 1), std::string("arrow")}) {
        auto frame = read_frame(reader);
        ASSERT_TRUE(frame);
        const auto& bytes = std::get<ArrowBytes>(*frame).bytes.bytes();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);
    }
    EXPECT_EQ(read_frame(reader).error().kind, FrameError::Kind::End);
}

TEST(Frames, BodiesKeepEveryByteAcrossGrowthAndRecycledMemory) {
    // 9 MiB grows twice past the first chunk; the smaller bodies after it may be read into
    // memory that earlier bodies used, while one of those is still held.
    struct Case {
        std::size_t size;
        bool keep;
    };
    Case cases[] = {
        {(9 << 20) + 3, false}, {3 << 20, true}, {(3 << 20) - 5, false}, {100 << 10, false}, {7, false}};
    std::vector<ArrowBytes> kept;
    unsigned seed = 0;
    for (const auto& c : cases) {
        // A new seed per case makes bytes left over from an earlier body differ from the expected
        // ones.
        std::string body = patterned(c.size, ++seed);
        auto read = read_one(frame("A" + body));
        ASSERT_TRUE(read) << read.error().message;
        auto& bytes = std::get<ArrowBytes>(*read);
        ASSERT_EQ(bytes.bytes.size(), body.size());
        EXPECT_TRUE(std::memcmp(bytes.bytes.data(), body.data(), body.size()) == 0) << c.size;
        // Moving the body out keeps its memory in use while the later cases are read.
        if (c.keep) kept.push_back(std::move(bytes));
    }
    ASSERT_EQ(kept.size(), 1u);
    // The kept body was the second case, hence seed 2 and 3 MiB. Comparing it after the last read
    // shows that later bodies did not write over it.
    std::string first_kept = patterned(3 << 20, 2);
    EXPECT_TRUE(std::memcmp(kept[0].bytes.data(), first_kept.data(), first_kept.size()) == 0);
}

TEST(Frames, PayloadLimitOfTheWriter) {
    // Untouched anonymous pages cost nothing, so the sizes are real without the memory.
    std::size_t size = std::size_t{max_frame_length} + 1;
    // The widening to size_t above comes before the addition, so the sum can't wrap in a narrower
    // type.
    void* memory = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    int fd = ::memfd_create("out", 0);
    {
        BufferedWriter writer{os::Fd(::dup(fd))};
        auto refused = write_frame(writer, std::span(static_cast<const std::byte*>(memory), size));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "frame too large");
        // The refusal comes before the header is written, so the stream holds no partial frame.
        EXPECT_EQ(testing::fd_contents(fd).size(), 0u);
    }
    ::close(fd);
    // The null device accepts the payload without storing it; `size - 1` is exactly
    // max_frame_length, so the limit itself is allowed.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    BufferedWriter writer{os::Fd(null)};
    EXPECT_TRUE(write_frame(writer, std::span(static_cast<const std::byte*>(memory), size - 1)));
    ::munmap(memory, size);
}

}  // namespace
}  // namespace kiv
