// The tar.gz reader on archives from the test writer: entry types, content, and damaged input
// failing with the reader's own description.

#include "lib/tar/gzip_tar_reader.h"

#include <gtest/gtest.h>

#include "lib/tar/tests/tar_writer.h"

namespace tar {
namespace {

using tar_test::EntryType;
using tar_test::write_tar_gz;

// The whole content of the entry the reader gave last.
base::Result<std::string> content_of(GzipTarReader& reader, std::uint64_t max_bytes = UINT64_MAX) {
    std::string content;
    // Each piece is copied at once, because `read_content` reuses its buffer for the next one.
    auto read = reader.read_content(max_bytes, [&](std::string_view piece) -> base::Result<void> {
        content.append(piece);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return content;
}

// "path:type=content" for each entry, reading the content of regular files only; a long content
// is shown by its size.
std::vector<std::string> listing(std::string_view bytes) {
    // A fault at opening or in a header ends the list with an "error: " line. A fault in the
    // content is put on that entry's own line, and the loop asks for the next entry.
    std::vector<std::string> seen;
    auto reader = GzipTarReader::open(bytes);
    if (!reader) return {"error: " + reader.error().message};
    for (;;) {
        auto entry = reader->next();
        if (!entry) return seen.push_back("error: " + entry.error().message), seen;
        // `entry` itself tells of a fault, checked above; the optional inside it is empty after
        // the last entry.
        if (!*entry) return seen;
        std::string line = (*entry)->path + (((*entry)->regular_file) ? ":file" : ":other");
        if ((*entry)->regular_file) {
            auto content = content_of(*reader);
            if (!content)
                line += "=error: " + content.error().message;
            else
                line += "=" + (content->size() > 100 ? std::to_string(content->size()) + " bytes" : *content);
        }
        seen.push_back(line);
    }
}

TEST(GzipTarReader, ReadsEntriesInOrderAndTellsFilesFromTheRest) {
    // The big entry is longer than three of the reader's 32768-byte blocks, so its content must be
    // put together from at least four pieces.
    const std::string bytes = write_tar_gz({{"bin", "", EntryType::folder},
                                            {"bin/tool", "#!/bin/sh\n"},
                                            {"link", "bin/tool", EntryType::symlink},
                                            {"hard", "bin/tool", EntryType::hardlink},
                                            {"big", std::string(100000, 'x')},
                                            {"empty", ""}});
    // The folder written as "bin" comes back as "bin/". The hard link is listed as other, although
    // its header has the type of a regular file.
    EXPECT_EQ(listing(bytes),
              (std::vector<std::string>{"bin/:other", "bin/tool:file=#!/bin/sh\n", "link:other", "hard:other",
                                        "big:file=100000 bytes", "empty:file="}));
}

TEST(GzipTarReader, SkipsContentThatIsNotRead) {
    const std::string bytes = write_tar_gz({{"a", "first"}, {"b", "second"}});
    auto reader = GzipTarReader::open(bytes);
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader->next())->path, "a");
    // The content of "a" was never read, so this call has to skip it; "first" must not turn up in
    // the content of "b".
    auto second = reader->next();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->path, "b");
    EXPECT_EQ(*content_of(*reader), "second");
    EXPECT_FALSE(*reader->next());
}

// Content past the limit is refused before any of it is handed on; a consumer's failure ends
// the read too.
TEST(GzipTarReader, ContentStopsAtItsLimitOrWhereTheConsumerFails) {
    const std::string bytes = write_tar_gz({{"bin/big", std::string(100000, 'x')}, {"fits", "1234"}});
    auto reader = GzipTarReader::open(bytes);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(*reader->next());
    bool handed_on = false;
    // The limit is one byte below the 100000 that the header announces, so the size check refuses
    // the entry before the first read.
    auto big = reader->read_content(99999, [&](std::string_view) -> base::Result<void> {
        handed_on = true;
        return {};
    });
    EXPECT_FALSE(handed_on);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "`bin/big` unpacks past the limit of 99999 bytes");
    // The refusal leaves the reader usable: `next` skips the unread content and finds the
    // following entry.
    ASSERT_TRUE(*reader->next());
    // A limit equal to the size is enough: four bytes pass a limit of 4.
    EXPECT_EQ(*content_of(*reader, 4), "1234");

    // A reader only moves forward, so reading the first entry again takes a new one.
    auto again = GzipTarReader::open(bytes);
    ASSERT_TRUE(again && *again->next());
    // With no limit in the way, the consumer fails on the first piece, and its message must arrive
    // unchanged.
    auto refused = again->read_content(UINT64_MAX, [](std::string_view) { return base::fail("disk full"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "disk full");
}

// A file is read from its start, wherever its position was.
TEST(GzipTarReader, ReadsAFile) {
    const std::string bytes = write_tar_gz({{"a", "first"}});
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // The reader uses the descriptor, not the stream, so buffered bytes must reach the file first.
    // The file position is then at the end, and `open_file` has to go back to the start.
    ASSERT_EQ(std::fflush(file), 0);
    auto reader = GzipTarReader::open_file(fileno(file));
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_EQ((*reader->next())->path, "a");
    EXPECT_EQ(*content_of(*reader), "first");
    EXPECT_FALSE(*reader->next());
    // The descriptor belongs to the test, which closes it after the last read.
    std::fclose(file);
}

TEST(GzipTarReader, DamagedInputFailsWithTheReadersDescription) {
    const std::string bytes = write_tar_gz({{"a", std::string(5000, 'a')}});
    // Text that is no gzip stream, an archive cut in half, and no bytes at all. The fault may show
    // at opening, in a header or in the content.
    for (const std::string& damaged :
         {std::string("not an archive at all"), bytes.substr(0, bytes.size() / 2), std::string()}) {
        const std::vector<std::string> seen = listing(damaged);
        ASSERT_FALSE(seen.empty());
        // Only the last line is checked, as entries may be listed before the fault is met.
        EXPECT_TRUE(seen.back().starts_with("error: ")) << seen.back();
        // A bare prefix would mean that the description was empty.
        EXPECT_GT(seen.back().size(), std::string("error: ").size());
    }
}

TEST(GzipTarReader, LastComponentOfAPath) {
    EXPECT_EQ(last_component("bin/kiv-x"), "kiv-x");
    EXPECT_EQ(last_component("kiv-x"), "kiv-x");
    // The slash is the last character, so the part behind it is empty.
    EXPECT_EQ(last_component("bin/"), "");
    EXPECT_EQ(last_component("a/b/c"), "c");
}

}  // namespace
}  // namespace tar
