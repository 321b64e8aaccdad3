/*
 * Tests ScratchFile by appending to it and reading the content back in three ways: piece by piece
 * through a callback, as a stream over ScratchInput, and as mapped memory. It then clears the file
 * and uses it again.
 */
#include "lib/os/scratch_file.h"

#include <istream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace os {
namespace {

std::string content_of(const ScratchFile& file) {
    std::string content;
    auto read = file.read([&](std::string_view piece) {
        content.append(piece);
        return true;
    });
    EXPECT_TRUE(read) << read.error().message;
    return content;
}

// Appended in pieces, read back whole through each of its readers, and started over.
TEST(ScratchFile, HoldsWhatIsAppendedUntilItIsCleared) {
    auto file = ScratchFile::create();
    ASSERT_TRUE(file) << file.error().message;
    const std::string long_piece(200000, 'a');
    ASSERT_TRUE(file->append(long_piece));
    ASSERT_TRUE(file->append("end"));
    EXPECT_EQ(file->size(), long_piece.size() + 3);
    EXPECT_EQ(content_of(*file), long_piece + "end");

    ScratchInput buffer(*file);
    std::istream in(&buffer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), long_piece + "end");
    auto mapped = MappedScratch::map(*file);
    ASSERT_TRUE(mapped) << mapped.error().message;
    EXPECT_EQ(mapped->bytes(), long_piece + "end");

    std::size_t pieces = 0;
    // The callback returns false at the second piece, which ends the read early but still as a
    // success. The 200003 bytes must therefore arrive in at least two pieces.
    ASSERT_TRUE(file->read([&](std::string_view) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2u);

    ASSERT_TRUE(file->clear());
    ASSERT_TRUE(file->append("again"));
    EXPECT_EQ(content_of(*file), "again");
    auto empty = ScratchFile::create();
    ASSERT_TRUE(empty);
    EXPECT_EQ(content_of(*empty), "");
    // An empty file has to map too, although mmap itself refuses a length of zero.
    EXPECT_EQ(MappedScratch::map(*empty)->bytes(), "");
}

}  // namespace
}  // namespace os
