// The zip reader on archives from its test writer (checked once against Python's zipfile) in
// both directory forms, and on a table of damaged and hostile archives.

#include "lib/zip/archive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/zip/tests/zip_writer.h"

namespace zip {
namespace {

using testing::write_zip;
using testing::WriteOptions;
using testing::WrittenEntry;

// The entry's bytes, or "error: <message>".
std::string read_entry(const std::string& bytes, std::string_view name, std::uint64_t max_bytes = 1 << 20) {
    // A failure to open, to find and to read all come back as text with the same prefix, so a test
    // can compare one string whatever step failed.
    auto archive = Archive::open(bytes);
    if (!archive) return "error: " + archive.error().message;
    const Entry* entry = archive->find_ignoring_case(name);
    if (entry == nullptr) return "error: no entry";
    std::string text;
    // The data arrives in chunks, so they are appended; text gathered before a failure is dropped
    // in favour of the error.
    auto read = archive->read(*entry, max_bytes, [&](std::string_view chunk) -> base::Result<void> {
        text += chunk;
        return {};
    });
    if (!read) return "error: " + read.error().message;
    return text;
}

// Bytes that don't repeat, so deflate can't shrink them to one chunk.
std::string noise(std::size_t size) {
    std::string text(size, '\0');
    // The fixed seed gives the same bytes on each run, and the unsigned arithmetic wraps by
    // definition.
    std::uint32_t state = 12345;
    for (char& c : text) {
        state = state * 1103515245 + 12345;
        // Takes the top byte, because the low bits of such a generator repeat after a short
        // period.
        c = static_cast<char>(state >> 24);
    }
    return text;
}

// Overwrites four bytes in little-endian order, as zip fields are stored. `bytes` is a copy, so
// one good archive can serve many damaged cases. The caller keeps `at + 4` within the size.
std::string with_u32(std::string bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(ZipArchive, ReadsStoredAndDeflatedEntriesInEveryDirectoryForm) {
    const std::string large = noise(200'000);  // several chunks either way
    // The third entry mixes noise with a long run of one letter, so deflate meets both data it
    // can't shrink and data it shrinks greatly. The last one has no data but still a payload,
    // since deflating nothing gives a short final block.
    const std::vector<WrittenEntry> entries = {
        {.name = "[Content_Types].xml", .data = "<Types/>"},
        {.name = "xl/Stored.bin", .data = large, .deflate = false},
        {.name = "xl/deflated.bin", .data = large + std::string(100'000, 'a')},
        {.name = "empty", .data = "", .deflate = false},
        {.name = "empty-deflated", .data = ""},
    };
    // The comment holds the signature of an end record, nearer to the end than the true one, with
    // enough spaces behind it to fill a record's 22 bytes; the reader must not settle for it. In
    // the last form 40 zero bytes follow, so the true record isn't the last thing in the archive.
    const std::pair<const char*, std::string> forms[] = {
        {"classic", write_zip(entries)},
        {"zip64", write_zip(entries, WriteOptions{.zip64 = true})},
        {"with a comment", write_zip(entries, WriteOptions{.comment = "PK\x05\x06" + std::string(30, ' ')})},
        {"with bytes after it", write_zip(entries) + std::string(40, '\0')},
    };
    for (const auto& [form, bytes] : forms) {
        SCOPED_TRACE(form);
        auto archive = Archive::open(bytes);
        ASSERT_TRUE(archive) << archive.error().message;
        ASSERT_EQ(archive->entries().size(), 5u);
        EXPECT_EQ(archive->entries()[1].name, "xl/Stored.bin");
        // Asks with other letter case than the stored name, in both directions here and on the
        // next line.
        EXPECT_EQ(read_entry(bytes, "[content_types].XML"), "<Types/>");
        EXPECT_EQ(read_entry(bytes, "xl/stored.bin"), large);
        EXPECT_EQ(read_entry(bytes, "xl/deflated.bin"), large + std::string(100'000, 'a'));
        EXPECT_EQ(read_entry(bytes, "empty"), "");
        EXPECT_EQ(read_entry(bytes, "empty-deflated"), "");
        // A name that is only the beginning of an entry's name must not match.
        EXPECT_EQ(archive->find_ignoring_case("xl/stored.bi"), nullptr);
    }
}

// What installs a file's bytes must tell a file from a link or a folder by the entry's attributes,
// since a link's data is its target's path.
TEST(ZipArchive, EntriesTellFilesFromFoldersLinksAndDevices) {
    // Each entry is paired with whether it counts as a regular file. The writer puts a mode in the
    // upper 16 bits of the external attributes, so 0120777 (0xA1FF) is stored as 0xA1FF0000, and
    // the DOS attributes in the low byte. The last case has neither, so only the slash at the end
    // of its name marks it as a folder.
    const std::pair<WrittenEntry, bool> cases[] = {
        {{.name = "kiv", .data = "program"}, true},
        {{.name = "kiv", .data = "program", .unix_mode = 0100755}, true},
        {{.name = "kiv", .data = "program", .unix_mode = 0755}, true},  // a mode without a type
        {{.name = "kiv", .data = "/bin/sh", .unix_mode = 0120777}, false},
        {{.name = "kiv", .data = "", .unix_mode = 0020644}, false},  // a character device
        {{.name = "kiv", .data = "", .unix_mode = 0010644}, false},  // a pipe
        {{.name = "kiv", .data = "", .unix_mode = 0040755}, false},
        {{.name = "kiv", .data = "", .dos_attributes = 0x10}, false},
        {{.name = "kiv", .data = "program", .dos_attributes = 0x01 | 0x20}, true},  // read-only, archive
        {{.name = "kiv/", .data = ""}, false},
    };
    for (const auto& [written, regular] : cases) {
        auto archive = Archive::open(write_zip({written}));
        ASSERT_TRUE(archive) << archive.error().message;
        EXPECT_EQ(is_regular_file(archive->entries().front()), regular)
            << written.name << " " << written.unix_mode.value_or(0) << " " << int(written.dos_attributes);
    }
}

// Each archive must be refused by `Archive::open` itself, with the exact message, so that a case
// refused for another reason than the intended one fails.
TEST(ZipArchive, DamagedDirectoriesAreRefused) {
    const std::string good = write_zip({{.name = "a", .data = "alpha"}, {.name = "b", .data = "beta"}});
    // An end record without a comment takes 22 bytes, so this is where it starts.
    const std::size_t end = good.size() - 22;
    // The first central header, which is that of `a`.
    const std::size_t directory = good.find("PK\x01\x02");
    const std::string zip64 = write_zip({{.name = "a", .data = "alpha"}}, WriteOptions{.zip64 = true});
    // The zip64 locator takes 20 bytes and stands right before the classic end record.
    const std::size_t locator = zip64.size() - 22 - 20;
    // The size is the marker that sends a reader to the zip64 extra field, which the classic form
    // doesn't write.
    const std::string classic_marker = write_zip({{.name = "a", .data = "alpha", .size = 0xFFFFFFFF}});

    // Offsets in the end record: 4 is the disk number, 8 the two 16-bit entry counts, 12 the
    // directory's size and 16 its offset. So 0x00030002 at 8 states 2 entries on this disk of 3 in
    // all, and 0x00030003 states 3 where there are 2. In a central header, 28 is the name's length
    // and 32 the comment's length followed by the start disk, so 0x00010000 there means disk 1. In
    // the locator, 8 is the record's offset and 16 the number of disks; `locator - 40` points into
    // the middle of the 56-byte record, where no signature stands.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no end of central directory record was found"},
        {"code,name\n", "no end of central directory record was found"},
        {good.substr(0, good.size() / 2), "no end of central directory record was found"},
        {good.substr(0, good.size() - 1), "no end of central directory record was found"},
        {with_u32(good, end + 4, 1), "the archive spans several disks, which this reader doesn't read"},
        {with_u32(good, end + 8, 0x00030002),
         "the archive spans several disks, which this reader doesn't read"},
        {with_u32(good, end + 16, static_cast<std::uint32_t>(end)),
         "the central directory lies outside the archive"},
        {with_u32(good, end + 12, 0xFFFFFF00), "the central directory lies outside the archive"},
        {with_u32(good, end + 8, 0x00030003), "the central directory is too short for its 3 entries"},
        {with_u32(good, end + 8, 0xFFFFFFFF), "the central directory is too short for its 65535 entries"},
        {with_u32(good, directory, 0x12345678), "entry 1 of the central directory is damaged"},
        {with_u32(good, directory + 28, 0x00000100), "entry 1 of the central directory is damaged"},
        {with_u32(good, directory + 32, 0x00010000),
         "the archive spans several disks, which this reader doesn't read"},
        {with_u32(zip64, locator + 8, 0xFFFFFFF0), "the zip64 end of central directory record is missing"},
        {with_u32(zip64, locator + 8, static_cast<std::uint32_t>(locator - 40)),
         "the zip64 end of central directory record is missing"},
        {with_u32(zip64, locator + 16, 2), "the archive spans several disks, which this reader doesn't read"},
        {classic_marker, "the zip64 sizes of `a` are missing"},
    };
    for (const auto& [bytes, message] : cases) {
        auto archive = Archive::open(bytes);
        ASSERT_FALSE(archive) << message;
        EXPECT_EQ(archive.error().message, message);
    }
}

TEST(ZipArchive, EntriesThatCantBeReadSayWhy) {
    const std::string text = "hello, hello, hello, hello";
    // Deflated here only so that a case below can cut the stream in half.
    const std::string packed = testing::deflated(text);
    // The directory of each archive is sound enough to open; the entry's own headers or payload
    // are at fault. The text is 26 bytes long, so stated sizes of 10 and 100 miss it on either
    // side. A payload starting with 0xFF sets the two type bits of its first block to 3, which
    // deflate reserves. Offset 3 falls inside the entry's local header and 0xFFFFFFF0 far past the
    // archive's end, and both must give the same message.
    const std::pair<WrittenEntry, std::string> cases[] = {
        {{.data = text, .flags = 0x0001}, "`e` is encrypted, which this reader doesn't read"},
        {{.data = text, .method = 12},
         "`e` is compressed with method 12, which this reader doesn't read (only stored and deflated)"},
        {{.data = text, .crc32 = 7}, "`e` is damaged: its CRC-32 doesn't match its data"},
        {{.data = text, .deflate = false, .crc32 = 7}, "`e` is damaged: its CRC-32 doesn't match its data"},
        {{.data = text, .size = 10}, "`e` is damaged: it holds more than its stated 10 bytes"},
        {{.data = text, .size = 100}, "`e` is damaged: it holds 26 bytes of its stated 100 bytes"},
        {{.data = text, .deflate = false, .size = 10},
         "`e` is damaged: it is stored, yet its two sizes differ"},
        {{.data = text, .payload = packed.substr(0, packed.size() / 2)},
         "`e` is damaged: its deflated data ends early"},
        {{.data = text, .payload = std::string("\xFF\xFF\xFF\xFF", 4)},
         "`e` is damaged: its deflated data is broken (invalid block type)"},
        {{.data = text, .compressed_size = 1000},
         "`e` is damaged: its data runs past the end of the archive"},
        {{.data = text, .local_header_offset = 3}, "`e` is damaged: its local header is missing"},
        {{.data = text, .local_header_offset = 0xFFFFFFF0}, "`e` is damaged: its local header is missing"},
        {{.data = std::string(5000, 'x')}, "`e` inflates past the limit of 4 KiB"},
        {{.data = std::string(5000, 'x'), .deflate = false}, "`e` is larger than the limit of 4 KiB"},
        // A bomb that states a small size stops at it rather than at the limit.
        {{.data = std::string(1 << 20, 'x'), .size = 100},
         "`e` is damaged: it holds more than its stated 100 bytes"},
    };
    // Taken by value, since the name is filled in on the copy; the messages above quote it as `e`.
    for (auto [entry, message] : cases) {
        entry.name = "e";
        // The limit of 4096 bytes lies below the 5000 bytes of the two oversized cases and above
        // the 26 of the text, so it decides only where it should.
        EXPECT_EQ(read_entry(write_zip({entry}), "e", 4096), "error: " + message);
    }
}

// The consumer's own error must come back unchanged, and no chunk may follow the one it refused.
TEST(ZipArchive, AFailingConsumerEndsTheRead) {
    const std::string bytes = write_zip({{.name = "big", .data = noise(300'000)}});
    auto archive = Archive::open(bytes);
    ASSERT_TRUE(archive);
    int calls = 0;
    // The limit of 1,048,576 bytes is well above the 300,000 of the entry, so only the consumer
    // can end this read.
    auto read = archive->read(archive->entries()[0], 1 << 20, [&](std::string_view) -> base::Result<void> {
        ++calls;
        return base::fail("enough");
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "enough");
    // The data fills several chunks, so a reader that ignored the failure would call again.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zip
