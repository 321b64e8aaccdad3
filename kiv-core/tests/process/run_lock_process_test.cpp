// The run lock between real processes: many runs contending for one Binding, holders killed
// while they hold the lock, and crashes while locking or pruning.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "kiv-core/src/runs/prune.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_lock.h"
#include "kiv-core/tests/process/helper_processes.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::entries;
using testing::kill_and_reap;
using testing::read_file;
using testing::read_line;
using testing::ScopedEnvironment;
using testing::start_helper;
using testing::TempFolder;
using testing::write_file;

class RunLockProcesses : public ::testing::Test {
  protected:
    // An I/O failure comes back as the error, while a lock held by someone else is an ordinary
    // outcome, so tests check the two separately. The run id and the start time come from the same
    // instant.
    std::expected<LockOutcome, os::IoError> acquire_here() {
        auto start = std::chrono::system_clock::now();
        return acquire_run_lock(binding_, new_run_id(start), start);
    }

    void SetUp() override { fs::create_directories(binding_); }

    // The same name that `start_helper` passes by default, so this process and its helpers count
    // as being on one host unless a test says otherwise.
    ScopedEnvironment host_{"KIV_HOST_NAME", "this-host"};
    // Must stay declared before `binding_`, whose initializer uses it; members are initialized in
    // order of declaration.
    TempFolder temp_{testing::memory_temp_base()};
    fs::path binding_ = temp_ / "target with spaces/run/Zürich/default";
};

// Four processes with ten rounds each must report 40 run ids, and keeping 3 leaves three or four
// folders, the fourth being a current run older than those.
TEST_F(RunLockProcesses, RunsStartedAtOnceTakeTurns) { testing::check_contending_runs(binding_, 4, 10, 3); }

TEST_F(RunLockProcesses, AKilledHolderIsTakenOverOnItsHost) {
    auto holder = start_helper({"hold", binding_.string(), "20260901T060000Z-aaaa"});
    // Waiting for this line ensures that the helper has the lock before this process tries for it.
    ASSERT_EQ(read_line(holder.stdout_read), "held");
    auto pid = static_cast<std::uint32_t>(holder.child.pid());

    auto while_alive = acquire_here();
    ASSERT_TRUE(while_alive);
    ASSERT_TRUE(std::holds_alternative<LockHeld>(*while_alive));
    EXPECT_EQ(std::get<LockHeld>(*while_alive).holder.pid, pid);

    // The child must be reaped, not just killed: until then its process id still exists in the
    // system, and the holder could pass for alive.
    kill_and_reap(holder);
    auto after = acquire_here();
    ASSERT_TRUE(after) << after.error().message;
    auto* acquired = std::get_if<LockAcquired>(&*after);
    ASSERT_TRUE(acquired);
    // The lock taken over carries the record of the holder it displaced, so the killed run can
    // still be named.
    ASSERT_TRUE(acquired->lock.replaced());
    EXPECT_EQ(acquired->lock.replaced()->pid, pid);
    EXPECT_EQ(acquired->lock.replaced()->run_id, "20260901T060000Z-aaaa");
    // `after` is still in scope, so the lock is held here and the record on disk must be this
    // process's own.
    EXPECT_EQ(read_lock_holder(binding_)->pid, static_cast<std::uint32_t>(::getpid()));
}

TEST_F(RunLockProcesses, AHolderOnAnotherHostIsNeverTakenOver) {
    // The helper really runs on this machine and only its KIV_HOST_NAME differs. Its process id is
    // dead by the time of the attempts, so the refusal can rest only on the host in the record.
    auto holder = start_helper({"hold", binding_.string(), "20260901T060000Z-aaaa"}, "other-host");
    ASSERT_EQ(read_line(holder.stdout_read), "held");
    kill_and_reap(holder);
    // Its process is gone from this host's view, but it ran on another host.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto outcome = acquire_here();
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(std::holds_alternative<LockHeld>(*outcome));
        EXPECT_EQ(std::get<LockHeld>(*outcome).holder.host, "other-host");
    }
    // Refused attempts must leave the other holder's record in place.
    EXPECT_EQ(read_lock_holder(binding_)->host, "other-host");
}

// Kills land at varying points of a lock and release loop; whatever is left is either no lock or
// the killed process's whole record, and the next run takes it.
TEST_F(RunLockProcesses, ACrashWhileLockingLeavesAReadableLock) {
    // A fixed seed repeats the same delays in each execution, though where a kill lands still
    // depends on scheduling.
    std::mt19937 random(12345);
    for (int trial = 0; trial < 12; ++trial) {
        auto looping = start_helper({"lock-loop", binding_.string()});
        ASSERT_EQ(read_line(looping.stdout_read), "ready");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        auto pid = static_cast<std::uint32_t>(looping.child.pid());
        kill_and_reap(looping);

        bool lock_file = fs::exists(binding_ / "lock");
        auto holder = read_lock_holder(binding_);
        // Both or neither: a lock file whose record cannot be read would show up as true against
        // false.
        ASSERT_EQ(lock_file, holder.has_value())
            << "trial " << trial << ": a lock file without a whole record";
        if (holder) {
            EXPECT_EQ(holder->pid, pid);
        }
        // A kill may leave a temporary file beside the lock, which is tolerated; other names are
        // not.
        for (const std::string& name : entries(binding_))
            EXPECT_TRUE(name == "lock" || (name.starts_with(".lock.") && name.ends_with(".tmp"))) << name;

        auto next = acquire_here();
        ASSERT_TRUE(next) << next.error().message;
        auto* acquired = std::get_if<LockAcquired>(&*next);
        ASSERT_TRUE(acquired) << "trial " << trial;
        // A takeover is reported exactly when the killed process left a record; otherwise the lock
        // was simply free.
        EXPECT_EQ(acquired->lock.replaced().has_value(), holder.has_value());
    }
}

// Kills land at varying points of a pruning; the runs it did not finish removing stay whole or
// are gone from the listing, and the next pruning finishes the work.
TEST_F(RunLockProcesses, ACrashWhilePruningLeavesWholeRuns) {
    std::mt19937 random(54321);
    for (int trial = 0; trial < 8; ++trial) {
        fs::remove_all(binding_);
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            // Adding 1000 and cutting two characters pads the minute to two digits: i = 7 gives
            // "1007", then "07", so the name is 20260901T060700Z-aaaa. The padding makes the names
            // sort in order of time.
            std::string name = "20260901T06" + std::to_string(1000 + i).substr(2) + "00Z-aaaa";
            names.push_back(name);
            for (const char* file : {"run_results.json", "kiv.log", "out/a.csv", "out/b.csv"})
                write_file(runs_dir(binding_, name) / file, name);
        }
        // The fourth oldest of 40 lies far outside the newest five, so it survives pruning only by
        // being the current run.
        const std::string current = names[3];
        ASSERT_TRUE(write_current_run(binding_, current));

        auto pruning = start_helper({"prune", binding_.string(), "5"});
        ASSERT_EQ(read_line(pruning.stdout_read), "ready");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        kill_and_reap(pruning);

        std::vector<std::string> left = list_runs(binding_);
        // Each file holds its run's name, so a listed run with a file missing or emptied fails
        // here. A run whose removal has begun must already be out of the listing.
        for (const std::string& name : left) {
            for (const char* file : {"run_results.json", "kiv.log", "out/a.csv", "out/b.csv"})
                EXPECT_EQ(read_file(runs_dir(binding_, name) / file), name)
                    << "trial " << trial << ": " << name;
        }
        EXPECT_EQ(read_current_run(binding_), current);
        // The newest five, names[35] to names[39], must survive wherever the kill landed.
        for (std::size_t i = names.size() - 5; i < names.size(); ++i)
            EXPECT_TRUE(std::count(left.begin(), left.end(), names[i])) << names[i];

        prune_runs(binding_, 5);
        std::vector<std::string> kept(names.end() - 5, names.end());
        // The listing is oldest first, so the current run, names[3], comes before the newest five,
        // making six in all.
        kept.insert(kept.begin(), current);
        EXPECT_EQ(list_runs(binding_), kept);
        // Counts whatever lies in the folder, not just what `list_runs` reports, so remains of the
        // interrupted removal would be noticed.
        EXPECT_EQ(entries(binding_ / "runs").size(), kept.size())
            << "trial " << trial << ": leftovers stayed";
    }
}

}  // namespace
}  // namespace kiv
