/*
 * Exercises the lock that keeps two runs out of one binding folder: taking it, judging a lock that
 * is already there, releasing it, and removing it by hand. acquire_run_lock yields an acquired
 * lock, a held one or an unreadable one, and an I/O error when the folder or the file can't be
 * used. An acquired lock owns its file and deletes it when destroyed, so the tests end its life on
 * purpose before they look at the disk. The last tests pass the lock to create_run_folder, which
 * may give it a new run identifier and must then keep the record on disk in step.
 */
#include "kiv-core/src/runs/run_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kiv-core/src/runs/run_folder_create.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/process_fixtures.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;
using testing::dead_pid;
using testing::entries;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_file;

// 2026-09-01T06:00:00Z
const RunInstant lock_start{chrono::seconds(1788242400)};
// Carries the same second as lock_start; the tests of create_run_folder rely on the two agreeing.
const std::string run_id = "20260901T060000Z-k3fa";

// Gives each test a fixed host name and a binding path in a fresh temporary folder. The binding
// folder isn't created here, so a test that calls acquire first also covers its creation.
class RunLockTest : public ::testing::Test {
  protected:
    // The record acquire is expected to write: the pid is the test's own, and the time is
    // lock_start as text.
    Holder ours() const {
        return {run_id, "this-host", static_cast<std::uint32_t>(::getpid()), "2026-09-01T06:00:00Z"};
    }
    void write_lock(const Holder& holder) { write_file(binding_ / "lock", holder_text(holder)); }
    std::expected<LockOutcome, os::IoError> acquire() {
        return acquire_run_lock(binding_, run_id, lock_start);
    }

    // Pins the host name, so that records naming this-host are judged as written on this machine.
    ScopedEnvironment host_{"KIV_HOST_NAME", "this-host"};
    TempFolder temp_;
    // Built from temp_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path binding_ = temp_ / "target/run/sales/default";
};

TEST_F(RunLockTest, WritesTheRecordAndReleasesItWhenDropped) {
    auto outcome = acquire();
    ASSERT_TRUE(outcome);
    auto* acquired = std::get_if<LockAcquired>(&*outcome);
    ASSERT_TRUE(acquired);
    EXPECT_EQ(acquired->lock.replaced(), std::nullopt);
    EXPECT_EQ(acquired->lock.lock_path(), binding_ / "lock");
    // Pins the exact bytes of the record, including key order, indentation and the final newline.
    EXPECT_EQ(read_file(binding_ / "lock"),
              "{\n  \"run_id\": \"20260901T060000Z-k3fa\",\n  \"host\": \"this-host\",\n"
              "  \"pid\": " +
                  std::to_string(::getpid()) + ",\n  \"started_at\": \"2026-09-01T06:00:00Z\"\n}\n");
    // The lock must be the only entry, with no temporary file left beside it.
    EXPECT_EQ(entries(binding_), std::set<std::string>{"lock"});
    EXPECT_EQ(read_lock_holder(binding_), ours());

    // Ownership passes to the new object, and only that object's end may delete the file.
    RunLock moved = std::move(acquired->lock);
    outcome->emplace<LockHeld>();  // the moved-from lock releases nothing
    EXPECT_TRUE(fs::exists(binding_ / "lock"));
    { RunLock dropped = std::move(moved); }
    EXPECT_FALSE(fs::exists(binding_ / "lock"));
}

// A lock is replaced only when it names this host and its process is gone. A pid says nothing
// about a process on another machine, so a foreign lock counts as held even though that pid is
// dead here.
TEST_F(RunLockTest, JudgesTheHolderFound) {
    const std::uint32_t gone = dead_pid();
    const std::uint32_t alive = static_cast<std::uint32_t>(::getpid());
    struct Case {
        const char* what;
        std::string lock_text;
        const char* outcome;  // acquired, replaced, held, unreadable
    };
    // Builds a complete record of an older run in which only the host and the pid vary.
    auto text = [](const char* host, std::uint32_t pid) {
        return holder_text({"20260901T050000Z-abcd", host, pid, "2026-09-01T05:00:00Z"});
    };
    // Host names are compared with their letter case, so This-Host counts as another machine and
    // its lock is held. A record may also be an array of the four values in order. Text that
    // yields no full record is unreadable, which is an outcome of its own and not an error.
    const Case cases[] = {
        {"this host, process gone", text("this-host", gone), "replaced"},
        {"this host, process running", text("this-host", alive), "held"},
        {"other host, process gone here", text("other-host", gone), "held"},
        {"host differing in letter case", text("This-Host", gone), "held"},
        {"pid 0 is never running", text("this-host", 0), "replaced"},
        {"array form", "[\"20260901T050000Z-abcd\", \"this-host\", " + std::to_string(gone) + ", \"t\"]",
         "replaced"},
        {"empty file", "", "unreadable"},
        {"empty object", "{}", "unreadable"},
        {"half a record", text("this-host", gone).substr(0, 30), "unreadable"},
    };
    for (const Case& c : cases) {
        write_file(binding_ / "lock", c.lock_text);
        std::string got;
        {
            // Lives only to the end of this block, so an acquired lock is already released when
            // the folder is checked below.
            auto outcome = acquire();
            ASSERT_TRUE(outcome) << c.what << ": " << outcome.error().message;
            std::visit(
                [&](auto& o) {
                    using T = std::decay_t<decltype(o)>;
                    if constexpr (std::is_same_v<T, LockAcquired>) {
                        got = o.lock.replaced() ? "replaced" : "acquired";
                        if (o.lock.replaced()) {
                            // The lock remembers whose record it displaced, so the caller can
                            // report it.
                            EXPECT_EQ(*o.lock.replaced(), *parse_holder(c.lock_text)) << c.what;
                        }
                        EXPECT_EQ(read_lock_holder(binding_), ours()) << c.what;
                    } else if constexpr (std::is_same_v<T, LockHeld>) {
                        got = "held";
                        EXPECT_EQ(o.holder, *parse_holder(c.lock_text)) << c.what;
                        // Finding a lock held must leave its bytes untouched.
                        EXPECT_EQ(read_file(binding_ / "lock"), c.lock_text) << c.what;
                    } else {
                        got = "unreadable";
                        EXPECT_EQ(o.lock_path, binding_ / "lock");
                        EXPECT_EQ(read_file(binding_ / "lock"), c.lock_text) << c.what;
                    }
                },
                *outcome);
        }
        EXPECT_EQ(got, c.outcome) << c.what;
        // Only our own lock goes with the outcome; the others stay.
        EXPECT_EQ(fs::exists(binding_ / "lock"), got != "acquired" && got != "replaced") << c.what;
        // Held and unreadable locks remain after the case, so the file is removed before the next
        // one; the folder must then be empty, which also shows that no temporary file was left.
        fs::remove(binding_ / "lock");
        EXPECT_EQ(entries(binding_), std::set<std::string>{}) << c.what;
    }
}

TEST_F(RunLockTest, ALockThatIsNotTextIsAnError) {
    // The byte 0xff can't occur in UTF-8. Such a file makes acquire fail with an I/O error instead
    // of the unreadable outcome, while read_lock_holder reports just no holder.
    write_file(binding_ / "lock", "{\"run_id\": \"\xff\"}");
    auto outcome = acquire();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(read_lock_holder(binding_), std::nullopt);
}

TEST_F(RunLockTest, ReleaseLeavesALockOfAnotherRun) {
    // Differs from the acquired lock in run, pid and start time, and shares only the host.
    Holder other{"20260901T060500Z-zzzz", "this-host", 1, "2026-09-01T06:05:00Z"};
    {
        auto outcome = acquire();
        ASSERT_TRUE(outcome && std::holds_alternative<LockAcquired>(*outcome));
        // Removed by hand (`kiv unlock`) and taken by another run meanwhile.
        write_lock(other);
    }
    // The acquired lock has been destroyed by now and must have noticed that the file no longer
    // holds its own record.
    EXPECT_EQ(read_lock_holder(binding_), other);
}

TEST_F(RunLockTest, RemoveRunLockReportsWhatItRemoved) {
    // The binding folder doesn't exist yet; that counts as no lock, not as an error.
    auto none = remove_run_lock(binding_);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    fs::create_directories(binding_);
    write_file(binding_ / "lock", "{}");
    auto unreadable = remove_run_lock(binding_);
    ASSERT_TRUE(unreadable);
    // An unreadable lock is removed but has no holder to report, so the result equals that of a
    // missing lock; only the check of the file tells the two apart.
    EXPECT_EQ(*unreadable, std::nullopt);
    EXPECT_FALSE(fs::exists(binding_ / "lock"));

    write_lock(ours());
    auto removed = remove_run_lock(binding_);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, ours());
    EXPECT_FALSE(fs::exists(binding_ / "lock"));
}

TEST_F(RunLockTest, FoldersThatCanNotHoldALock) {
    // acquire has to create default below sales, and a regular file in that place makes this fail.
    write_file(temp_ / "target/run/sales", "a file where the report folder belongs");
    EXPECT_EQ(acquire().error().message, "Not a directory");

    fs::create_directories(temp_ / "locked");
    ::chmod(temp_.path().c_str(), 0755);
    ::chmod((temp_ / "locked").c_str(), 0555);
    // Root passes permission checks whatever the mode bits say, so the attempt is made through
    // run_unprivileged. The parent was opened to 0755 so that this user can reach the folder at
    // all.
    std::string answer = testing::run_unprivileged([&] {
        auto outcome = acquire_run_lock(temp_ / "locked/default", run_id, lock_start);
        return outcome ? std::string("locked") : outcome.error().message;
    });
    EXPECT_EQ(answer, "Permission denied");

    // A folder where the lock can be read but not written: no lock is left behind.
    fs::create_directories(temp_ / "readonly");
    ::chmod((temp_ / "readonly").c_str(), 0555);
    // This folder already exists, so the step that fails is writing the lock and not creating the
    // folder.
    answer = testing::run_unprivileged([&] {
        auto outcome = acquire_run_lock(temp_ / "readonly", run_id, lock_start);
        return outcome ? std::string("locked") : outcome.error().message;
    });
    EXPECT_EQ(answer, "Permission denied");
    EXPECT_EQ(entries(temp_ / "readonly"), std::set<std::string>{});
}

TEST_F(RunLockTest, AStaleLockThatCanNotBeRemovedIsReported) {
    // Without root the lock would belong to the test's own user, who may delete it even in a
    // sticky folder.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the lock in a shared folder";
    // In a sticky folder another user may add files but not remove root's lock.
    fs::create_directories(binding_);
    ::chmod(temp_.path().c_str(), 0755);
    ::chmod(binding_.c_str(), 01777);
    // The dead pid on this host makes the lock stale, so acquire goes on to replace it and meets
    // the refusal.
    write_lock({"20260901T050000Z-abcd", "this-host", dead_pid(), "2026-09-01T05:00:00Z"});
    std::string answer = testing::run_unprivileged([&] {
        auto outcome = acquire();
        return outcome ? std::string("locked") : outcome.error().message;
    });
    // A stale lock that stays in place gets the same answer as a rival that took the lock first.
    EXPECT_EQ(answer, "another run took the lock at the same moment");
    EXPECT_EQ(read_lock_holder(binding_)->run_id, "20260901T050000Z-abcd");
}

TEST_F(RunLockTest, ARunFolderIsNeverTakenTwice) {
    auto outcome = acquire();
    ASSERT_TRUE(outcome);
    RunLock& lock = std::get<LockAcquired>(*outcome).lock;
    // Occupies the folder that the lock's identifier points to.
    write_file(runs_dir(binding_, run_id) / "run_results.json", "an earlier run of the same second");

    // Changes the lock itself: when the name is taken, the lock moves on to another identifier of
    // the same second.
    auto folder = create_run_folder(lock, lock_start);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_NE(lock.run_id(), run_id);
    EXPECT_EQ(lock.run_id().substr(0, 17), "20260901T060000Z-");
    EXPECT_EQ(*folder, runs_dir(binding_, lock.run_id()));
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_TRUE(fs::is_empty(*folder));
    // The record on disk must follow the change, or readers of the lock would be sent to the
    // earlier run's folder.
    EXPECT_EQ(read_lock_holder(binding_)->run_id, lock.run_id());
    EXPECT_EQ(read_file(runs_dir(binding_, run_id) / "run_results.json"),
              "an earlier run of the same second");
    // Destroys the acquired lock and so releases it; the reference named lock must not be used
    // after this.
    outcome->emplace<LockHeld>();
    EXPECT_FALSE(fs::exists(binding_ / "lock"));
}

// An earlier run of the same second may have drawn a greater suffix: the new run still sorts
// after every run of its second, past names that something else holds.
TEST_F(RunLockTest, ARunSortsAfterTheEarlierRunsOfItsSecond) {
    auto outcome = acquire();
    ASSERT_TRUE(outcome);
    RunLock& lock = std::get<LockAcquired>(*outcome).lock;
    // The lock starts as k3fa, which sorts before x7aa, the greatest run of its second. The run of
    // 06:00:01 belongs to a later second and has no say.
    for (const char* earlier : {"20260901T060000Z-b222", "20260901T060000Z-x7aa", "20260901T060001Z-aaaa"})
        fs::create_directories(runs_dir(binding_, earlier));
    // Not a run, yet it holds the name that would come right after x7aa.
    write_file(runs_dir(binding_, "20260901T060000Z-x7ab"), "a file, not a run");

    auto folder = create_run_folder(lock, lock_start);
    ASSERT_TRUE(folder) << folder.error().message;
    // x7aa is the greatest run, x7ab is held by the file, and so the next free name is x7ac.
    EXPECT_EQ(lock.run_id(), "20260901T060000Z-x7ac");
    EXPECT_EQ(*folder, runs_dir(binding_, lock.run_id()));
    EXPECT_EQ(read_lock_holder(binding_)->run_id, lock.run_id());
    EXPECT_EQ(list_runs(binding_),
              (std::vector<std::string>{"20260901T060000Z-b222", "20260901T060000Z-x7aa",
                                        "20260901T060000Z-x7ac", "20260901T060001Z-aaaa"}));

    // zzzz is the last suffix of a second, so nothing can sort after it and creation has to fail
    // instead of going back to a smaller free name.
    fs::create_directories(runs_dir(binding_, "20260901T060000Z-zzzz"));
    auto none_left = create_run_folder(lock, lock_start);
    ASSERT_FALSE(none_left);
    EXPECT_EQ(none_left.error().message,
              "every run identifier of 2026-09-01T06:00:00Z is taken; run again in a second");
    outcome->emplace<LockHeld>();
}

}  // namespace
}  // namespace kiv
