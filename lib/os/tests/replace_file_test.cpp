/*
 * Tests replace_keeping_previous, which takes the target, the new file and the name to keep the
 * old one under. One test follows a replacement that succeeds; the other makes it fail in two ways
 * and checks that the files are as they were before.
 */
#include "lib/os/replace_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/os/tests/temp_folder.h"

namespace os {
namespace {

namespace fs = std::filesystem;

std::string replaced_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ReplaceKeepingPrevious, TheNewFileTakesThePlaceAndTheOldOneIsKept) {
    testing::TempFolder folder;
    put_text(folder / "kiv", "old");
    put_text(folder / "kiv.new", "new");
    auto replaced = replace_keeping_previous(folder / "kiv", folder / "kiv.new", folder / "kiv.old");
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(replaced_text(folder / "kiv"), "new");
    EXPECT_EQ(replaced_text(folder / "kiv.old"), "old");
    // The new file is moved rather than copied, so its first name is gone.
    EXPECT_FALSE(fs::exists(folder / "kiv.new"));
}

TEST(ReplaceKeepingPrevious, AFailureLeavesTheTargetAndNoPrevious) {
    testing::TempFolder folder;
    put_text(folder / "kiv", "old");
    // kiv.new was never written, so the call has nothing to put in place.
    auto missing = replace_keeping_previous(folder / "kiv", folder / "kiv.new", folder / "kiv.old");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
    EXPECT_EQ(replaced_text(folder / "kiv"), "old");
    // The old file must not be left under the second name either, even though keeping it is part
    // of the work.
    EXPECT_FALSE(fs::exists(folder / "kiv.old"));

    // A previous file that is already there is not overwritten.
    put_text(folder / "kiv.new", "new");
    put_text(folder / "kiv.old", "older");
    auto taken = replace_keeping_previous(folder / "kiv", folder / "kiv.new", folder / "kiv.old");
    ASSERT_FALSE(taken);
    EXPECT_EQ(replaced_text(folder / "kiv"), "old");
    EXPECT_EQ(replaced_text(folder / "kiv.old"), "older");
    // The new file survives the refusal, so a caller can try again once kiv.old is out of the way.
    EXPECT_EQ(replaced_text(folder / "kiv.new"), "new");
}

}  // namespace
}  // namespace os
