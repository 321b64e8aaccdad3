/*
 * Runs prune_runs on temporary bindings and compares the names it returns, oldest first, with what
 * remains on disk. make_runs creates the run folders, write_current_run marks the run that must
 * survive whatever its age, and list_runs or direct file checks show the survivors. The later
 * tests cover entries that only resemble runs, a linked runs folder, and hidden folders left by
 * removals that were cut short.
 */
#include "kiv-core/src/runs/prune.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/process_fixtures.h"
#include "kiv-core/tests/run_ids.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::dead_pid;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

using testing::A;
using testing::B;
using testing::C;
using testing::D;

// The file inside makes each run folder non-empty, so pruning has to remove a tree and not just an
// empty folder.
void make_runs(const fs::path& binding, std::initializer_list<std::string> names) {
    for (const std::string& name : names) write_file(binding / "runs" / name / "run_results.json", name);
}

struct PruneCase {
    const char* what;
    std::optional<std::string> current;
    std::uint64_t keep;
    std::vector<std::string> removed;
    std::vector<std::string> left;
};

TEST(PruneRuns, KeepsTheNewestAndTheCurrentRun) {
    // The current run is spared on top of the kept number. With B current and keep 2, C and D stay
    // as the newest and B stays as current, so only A goes and three runs remain.
    const PruneCase cases[] = {
        {"the current run stays among the oldest", B, 2, {A}, {B, C, D}},
        {"keep 1 without current", std::nullopt, 1, {A, B, C}, {D}},
        {"keep equal to the count", B, 4, {}, {A, B, C, D}},
        {"keep beyond the count", std::nullopt, 9, {}, {A, B, C, D}},
        {"keep 0 leaves the current run", C, 0, {A, B, D}, {C}},
        {"keep 0 without current", std::nullopt, 0, {A, B, C, D}, {}},
    };
    for (const PruneCase& c : cases) {
        TempFolder binding;
        make_runs(binding.path(), {A, B, C, D});
        if (c.current) {
            ASSERT_TRUE(write_current_run(binding.path(), *c.current));
        }
        // The comparison includes order, so the removed names must come back oldest first.
        EXPECT_EQ(prune_runs(binding.path(), c.keep), c.removed) << c.what;
        EXPECT_EQ(list_runs(binding.path()), c.left) << c.what;
    }
}

TEST(PruneRuns, RemovesOnlyRealRunFolders) {
    TempFolder binding;
    write_file(binding / "precious/data", "keep");
    make_runs(binding.path(), {C, D});
    // Oldest first: a folder that isn't a run, a link to a folder outside, a plain file.
    fs::create_directories(binding / "runs/19990101T000000Z-notes");
    fs::create_directories(binding / "runs/0-mine");
    fs::create_directory_symlink(binding / "precious", binding / "runs" / A);
    write_file(binding / "runs" / B, "a plain file is no run");
    write_file(binding / "runs" / C / "inner/link-target-is-outside", "");
    // This link lies inside C, the run about to be removed: deleting the tree must drop the link
    // without descending into precious.
    fs::create_directory_symlink(binding / "precious", binding / "runs" / C / "inner/out");

    // Only C and D count as runs, so keep 1 removes C alone, although A and B are names of older
    // runs.
    EXPECT_EQ(prune_runs(binding.path(), 1), std::vector<std::string>{C});
    EXPECT_EQ(read_file(binding / "precious/data"), "keep");
    EXPECT_TRUE(fs::is_symlink(binding / "runs" / A));
    EXPECT_TRUE(fs::is_regular_file(binding / "runs" / B));
    EXPECT_TRUE(fs::is_directory(binding / "runs/0-mine"));
    EXPECT_TRUE(fs::is_directory(binding / "runs/19990101T000000Z-notes"));
    EXPECT_TRUE(fs::exists(binding / "runs" / D / "run_results.json"));
}

TEST(PruneRuns, NeverFollowsALinkedRunsFolder) {
    TempFolder temp;
    make_runs(temp / "elsewhere", {A, B, C});
    fs::create_directories(temp / "binding");
    // The runs folder itself is the link here, while the runs behind it are real folders.
    fs::create_directory_symlink(temp / "elsewhere/runs", temp / "binding/runs");
    EXPECT_TRUE(prune_runs(temp / "binding", 1).empty());
    EXPECT_EQ(list_runs(temp / "elsewhere"), (std::vector<std::string>{A, B, C}));
}

TEST(PruneRuns, FinishesRemovalsThatADeadProcessLeft) {
    TempFolder binding;
    make_runs(binding.path(), {C, D});
    // A removal in progress has a hidden name made of the run identifier and the pid of the
    // process doing it. A dead pid means that nobody will finish it.
    std::string abandoned = "." + A + "." + std::to_string(dead_pid()) + ".abcd.tmp";
    // The test's own pid is running, so this removal counts as still under way and must be left
    // alone.
    std::string in_progress = "." + B + "." + std::to_string(::getpid()) + ".abcd.tmp";
    // The pid is dead here too, but notes is no run identifier, so the folder isn't pruning's to
    // delete.
    std::string not_ours = ".notes." + std::to_string(dead_pid()) + ".abcd.tmp";
    for (const std::string& name : {abandoned, in_progress, not_ours})
        write_file(binding / "runs" / name / "x", "");

    // Leftovers are cleared even when no run is due for pruning, and they aren't reported among
    // the removed runs.
    EXPECT_EQ(prune_runs(binding.path(), 5), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(binding / "runs" / abandoned));
    EXPECT_TRUE(fs::exists(binding / "runs" / in_progress / "x"));
    EXPECT_TRUE(fs::exists(binding / "runs" / not_ours / "x"));
    EXPECT_EQ(list_runs(binding.path()), (std::vector<std::string>{C, D}));
}

}  // namespace
}  // namespace kiv
