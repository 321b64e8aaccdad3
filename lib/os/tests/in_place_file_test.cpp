/*
 * Tests rewrite_in_place on real files. The first test plants something at a name in one temporary
 * folder, with a file to protect in another, then rewrites the name and looks at both folders. The
 * others check that unchanged content causes no write and that a missing folder is reported as an
 * error.
 */
#include "lib/os/in_place_file.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/os/tests/temp_folder.h"

namespace os {
namespace {

namespace fs = std::filesystem;

std::string rewritten_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void plant_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A set, so the order in which the system lists the folder doesn't matter.
std::set<std::string> names_left(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Whatever stands at the name, the name ends up a regular file of its own holding the content,
// and the file outside, whatever led to it, keeps its bytes.
TEST(RewriteInPlace, WritesTheNameAndNothingItLeadsTo) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& name, const fs::path& outside)> plant;
        bool same_file;  // the file at the name is rewritten, not replaced
    };
    // Only the two plain files expect to keep their inode. The fifo is there because opening one
    // for writing can block until a reader comes. Its ASSERT_EQ returns from the lambda alone, not
    // from the test.
    const Case cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, false},
        {"a longer file", [](const fs::path& name, const fs::path&) { plant_text(name, "select 1, 2, 3"); },
         true},
        {"a shorter file", [](const fs::path& name, const fs::path&) { plant_text(name, "sel"); }, true},
        {"a symbolic link",
         [](const fs::path& name, const fs::path& outside) { fs::create_symlink(outside, name); }, false},
        {"a dangling link",
         [](const fs::path& name, const fs::path& outside) {
             // The link's target doesn't exist, so writing through the link would create
             // precious.sql.new in the other folder, which is checked for below.
             fs::create_symlink(outside.string() + ".new", name);
         },
         false},
        {"a hard link",
         [](const fs::path& name, const fs::path& outside) { fs::create_hard_link(outside, name); }, false},
        {"a fifo", [](const fs::path& name, const fs::path&) { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder folder;
        testing::TempFolder elsewhere;
        const fs::path outside = elsewhere / "precious.sql";
        plant_text(outside, "precious");
        const fs::path name = folder / "q.sql";
        c.plant(name, outside);
        struct stat planted {};
        // lstat looks at a link itself rather than its target, so the inode noted is that of
        // whatever stands at the name. With nothing planted it fails, and the inode comparison is
        // skipped.
        const bool had = ::lstat(name.c_str(), &planted) == 0;

        ASSERT_TRUE(rewrite_in_place(name, "select 1"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(rewritten_text(name), "select 1");
        // In the hard link case the count was 2 before the rewrite; 1 shows that the name no
        // longer shares its file with the one outside.
        EXPECT_EQ(fs::hard_link_count(name), 1u);
        EXPECT_EQ(rewritten_text(outside), "precious");
        EXPECT_FALSE(fs::exists(elsewhere / "precious.sql.new"));
        // No temporary file may stay behind beside the name.
        EXPECT_EQ(names_left(folder.path()), std::set<std::string>{"q.sql"});
        struct stat now {};
        ASSERT_EQ(::lstat(name.c_str(), &now), 0);
        if (had) {
            EXPECT_EQ(now.st_ino == planted.st_ino, c.same_file);
        }
    }
}

// An unchanged file is not written at all, so its time of change stays.
TEST(RewriteInPlace, LeavesAFileThatHoldsTheContent) {
    testing::TempFolder folder;
    const fs::path name = folder / "q.sha256";
    plant_text(name, "abc");
    // Setting the time back an hour makes a write show up even where the file system's clock is
    // coarse.
    const auto written = fs::last_write_time(name) - std::chrono::hours(1);
    fs::last_write_time(name, written);
    ASSERT_TRUE(rewrite_in_place(name, "abc"));
    EXPECT_EQ(fs::last_write_time(name), written);
    ASSERT_TRUE(rewrite_in_place(name, "abcd"));
    EXPECT_NE(fs::last_write_time(name), written);
    EXPECT_EQ(rewritten_text(name), "abcd");
}

TEST(RewriteInPlace, AMissingFolderFailsWithTheSystemsError) {
    testing::TempFolder folder;
    auto wrote = rewrite_in_place(folder / "missing/q.sql", "x");
    ASSERT_FALSE(wrote);
    // The error code compares with the portable std::errc value, so the test doesn't depend on the
    // message text.
    EXPECT_EQ(wrote.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace os
