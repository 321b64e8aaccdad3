/*
 * Tests the two ways of writing a fresh file on the real file system: write_fresh_file in one
 * call, and FreshFile with create, write and finish. Each test works in a folder of its own under
 * the temporary folder, emptied at the start and removed at the end.
 */
#include "lib/os/fresh_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mode is exact whatever the umask, and a link of that name is replaced rather than
// written through.
TEST(FreshFile, ReplacesWhatHasTheNameWithExactlyTheMode) {
    const fs::path folder = fs::temp_directory_path() / ("kiv-fresh-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "target") << "keep me";
    fs::create_symlink(folder / "target", folder / "file");

    // Under umask 077 a plain create with mode 0755 would give 0700, which the mode check below
    // would catch. The old mask is put back before the first assertion, since a failing one
    // returns from the test at once.
    const mode_t old_umask = ::umask(077);
    auto written = write_fresh_file(folder / "file", "new", 0755);
    ::umask(old_umask);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_FALSE(fs::is_symlink(folder / "file"));
    EXPECT_EQ(read_text(folder / "file"), "new");
    EXPECT_EQ(read_text(folder / "target"), "keep me");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "file").c_str(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode and keeps the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    auto again = write_fresh_file(folder / "file", "newer", 0644);
    ASSERT_TRUE(again);
    EXPECT_EQ(read_text(folder / "file"), "newer");
    EXPECT_FALSE(write_fresh_file(folder / "missing/file", "x", 0644));
    fs::remove_all(folder);
}

// Written piece by piece, the file stays only once it is finished.
TEST(FreshFile, IsRemovedUnlessFinished) {
    const fs::path folder = fs::temp_directory_path() / ("kiv-fresh-pieces-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        // The block ends without finish, so the destructor must remove the half-written file.
        auto file = FreshFile::create(folder / "left", 0644);
        ASSERT_TRUE(file) << file.error().message;
        ASSERT_TRUE(file->write("half"));
        EXPECT_TRUE(fs::exists(folder / "left"));
    }
    EXPECT_FALSE(fs::exists(folder / "left"));
    {
        auto file = FreshFile::create(folder / "kept", 0644);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("one "));
        ASSERT_TRUE(file->write("two"));
        // Finishing has to come before the block ends, or the destructor would take the file away.
        ASSERT_TRUE(file->finish());
    }
    EXPECT_EQ(read_text(folder / "kept"), "one two");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace os
