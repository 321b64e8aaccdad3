/*
 * Prunes the runs of the bindings found two levels below a target's run folder and compares the
 * number removed with what list_runs still finds. Symlinks at the run, report and binding levels
 * must shield the runs behind them.
 */
#include "kiv-core/src/runs/prune_target.h"

#include <gtest/gtest.h>

#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// The index forms the last digit of the day, so count must stay at 9 or below; a tenth name would
// have one digit too many.
void make_runs(const fs::path& binding, int count) {
    for (int i = 0; i < count; ++i)
        fs::create_directories(runs_dir(binding, "2026090" + std::to_string(i + 1) + "T060000Z-aaaa"));
}

TEST(PruneTargetRuns, EveryBindingOfEveryReportButNothingBehindALink) {
    TempFolder target;
    TempFolder outside;
    make_runs(target / "run/sales/default", 3);
    make_runs(target / "run/sales/emea", 1);
    make_runs(target / "run/stock/default", 4);
    write_file(target / "run/notes.txt", "");
    write_file(target / "run/stock/notes.txt", "");
    make_runs(outside / "report/default", 3);
    make_runs(outside / "binding", 3);
    fs::create_directory_symlink(outside / "report", target / "run/linked");
    fs::create_directory_symlink(outside / "binding", target / "run/sales/linked");

    // With keep 2, sales/default loses one of 3 runs, stock/default loses two of 4, and emea keeps
    // its single run.
    EXPECT_EQ(prune_target_runs(target.path(), 2), 1u + 2u);
    EXPECT_EQ(list_runs(target / "run/sales/default").size(), 2u);
    EXPECT_EQ(list_runs(target / "run/sales/emea").size(), 1u);
    EXPECT_EQ(list_runs(target / "run/stock/default").size(), 2u);
    EXPECT_EQ(list_runs(outside / "report/default").size(), 3u);
    EXPECT_EQ(list_runs(outside / "binding").size(), 3u);
}

TEST(PruneTargetRuns, NoRunFolderIsNothingToPrune) {
    TempFolder target;
    EXPECT_EQ(prune_target_runs(target.path(), 1), 0u);
    EXPECT_EQ(prune_target_runs(target / "missing", 1), 0u);
    TempFolder outside;
    make_runs(outside / "r/default", 3);
    // Here run itself is the link, so nothing below it may be counted or removed.
    fs::create_directory_symlink(outside.path(), target / "run");
    EXPECT_EQ(prune_target_runs(target.path(), 1), 0u);
    EXPECT_EQ(list_runs(outside / "r/default").size(), 3u);
}

}  // namespace
}  // namespace kiv
