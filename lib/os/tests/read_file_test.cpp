/*
 * Tests read_whole_file and read_file_bounded, first on files put in place with write_atomic, then
 * on system files whose reported size says nothing about their content. The bounded read also
 * tells through `whole` whether it reached the end.
 */
#include "lib/os/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lib/os/atomic_write.h"

namespace os {
namespace {

namespace fs = std::filesystem;

TEST(ReadFile, GivesTheBytesUpToTheBoundOrTheSystemsError) {
    fs::path folder = fs::temp_directory_path() / ("kiv-read-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string bytes(100000, 'a');
    // A NUL inside and a 0xff at the end would expose a read that treats the content as text.
    bytes[5] = '\0';
    bytes.back() = '\xff';
    ASSERT_TRUE(write_atomic(folder / "f", bytes));
    EXPECT_EQ(read_whole_file(folder / "f"), bytes);
    ASSERT_TRUE(write_atomic(folder / "empty", ""));
    EXPECT_EQ(read_whole_file(folder / "empty"), "");
    EXPECT_EQ(read_whole_file(folder / "missing").error().message, "No such file or directory");
    EXPECT_EQ(read_whole_file(folder).error().message, "Is a directory");

    auto cut = read_file_bounded(folder / "f", 99999);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->whole);
    EXPECT_EQ(cut->bytes, bytes.substr(0, 99999));
    // The bound equals the file's size here, so filling it exactly must not count as a cut.
    auto exact = read_file_bounded(folder / "f", 100000);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->whole);
    EXPECT_EQ(exact->bytes, bytes);
    fs::remove_all(folder);
}

TEST(ReadFile, ReadsPastTheSizeTheSystemGives) {
    // A device has no size, and a /proc file says 0 while it has text.
    auto zeros = read_file_bounded("/dev/zero", 100000);
    ASSERT_TRUE(zeros);
    // /dev/zero never ends, so the bound alone stops this read.
    EXPECT_FALSE(zeros->whole);
    EXPECT_EQ(zeros->bytes, std::string(100000, '\0'));
    auto status = read_whole_file("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
    EXPECT_NE(status->find("\nPid:"), std::string::npos);
}

}  // namespace
}  // namespace os
