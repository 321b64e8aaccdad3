/*
 * Checks the marker file that records which folders were created as a target, and the cleaning
 * that relies on it. write_target_marker marks a folder only when it makes that folder itself;
 * clean_target deletes a folder that bears the marker, or the project's default target without
 * one, and refuses others. A user's own folder given as the target is therefore not deleted by a
 * clean.
 */
#include "kiv-core/src/target/target_marker.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kiv-core/src/target/target_clean.h"
#include "kiv-core/tests/process_fixtures.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Parent folders made on the way get no marker. A folder that already exists counts as success but
// stays unmarked, so a later clean will refuse it, and a plain file in its place is an error.
TEST(TargetMarker, MarksOnlyAFolderItCreates) {
    TempFolder temp;
    // Pins the length in bytes, so that an accidental edit of the text is noticed.
    ASSERT_EQ(target_marker_text.size(), 73u);

    ASSERT_TRUE(write_target_marker(temp / "a/b/target"));
    EXPECT_EQ(read_file(temp / "a/b/target/.kiv_target"), std::string(target_marker_text));
    EXPECT_FALSE(fs::exists(temp / "a/b/.kiv_target"));
    EXPECT_FALSE(fs::exists(temp / "a/.kiv_target"));

    fs::create_directories(temp / "existing");
    ASSERT_TRUE(write_target_marker(temp / "existing"));
    EXPECT_FALSE(fs::exists(temp / "existing/.kiv_target"));

    write_file(temp / "file", "x");
    EXPECT_FALSE(write_target_marker(temp / "file"));
}

TEST(TargetMarker, ReportsAFolderItCannotWriteTo) {
    TempFolder temp;
    fs::create_directories(temp / "locked");
    ::chmod(temp.path().c_str(), 0755);
    ::chmod((temp / "locked").c_str(), 0555);
    // Root ignores permission bits, so the write has to be tried as an ordinary user. Mode 0755 on
    // the temporary folder lets that user reach `locked`, whose mode 0555 then forbids creating
    // anything in it.
    std::string answer = testing::run_unprivileged([&] {
        auto written = write_target_marker(temp / "locked/target");
        return written ? std::string("written") : written.error().message;
    });
    EXPECT_EQ(answer, "Permission denied");
    EXPECT_FALSE(fs::exists(temp / "locked/target"));
}

class CleanTarget : public ::testing::Test {
  protected:
    TempFolder temp_;
    fs::path project_ = temp_ / "project";
};

// Follows one folder through the outcomes in order: a missing folder is `absent`, an unmarked one
// is refused and left whole, and the same one is removed once marked.
TEST_F(CleanTarget, RemovesOnlyWhatTheSystemMade) {
    ResolvedTarget missing{temp_ / "nothing", TargetPathSource::flag};
    EXPECT_EQ(clean_target(project_, missing), CleanOutcome::absent);

    fs::create_directories(temp_ / "out/run");
    ResolvedTarget unmarked{temp_ / "out", TargetPathSource::environment};
    EXPECT_EQ(
        clean_target(project_, unmarked).error().message,
        "refusing to delete " + (temp_ / "out").string() +
            " (from KIV_TARGET_PATH): KIV didn't create it (it has no .kiv_target file). Check the path, "
            "or delete the folder yourself");
    EXPECT_TRUE(fs::exists(temp_ / "out/run"));

    // An empty marker is enough: its presence counts, not its text.
    write_file(temp_ / "out/.kiv_target", "");
    EXPECT_EQ(clean_target(project_, unmarked), CleanOutcome::removed);
    EXPECT_FALSE(fs::exists(temp_ / "out"));

    // The default target needs no marker, since it lies at a place in the project set aside for
    // generated files.
    fs::create_directories(project_ / "target/compiled");
    ResolvedTarget default_target{project_ / "target", TargetPathSource::default_path};
    EXPECT_EQ(clean_target(project_, default_target), CleanOutcome::removed);
    EXPECT_FALSE(fs::exists(project_ / "target"));
}

TEST_F(CleanTarget, NeverFollowsLinksOutOfTheTarget) {
    write_file(temp_ / "precious/data.txt", "keep");
    write_file(temp_ / "out/.kiv_target", "");
    // Deleting must remove the link itself; following it would empty `precious`.
    fs::create_directory_symlink(temp_ / "precious", temp_ / "out/link");
    EXPECT_EQ(clean_target(project_, {temp_ / "out", TargetPathSource::flag}), CleanOutcome::removed);
    EXPECT_EQ(read_file(temp_ / "precious/data.txt"), "keep");
}

}  // namespace
}  // namespace kiv
