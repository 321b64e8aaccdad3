/*
 * Checks that a lock file is deleted only while it still matches the holder its remover was shown.
 * Each table case prepares the lock in a fresh folder, calls remove_shown_lock, and then compares
 * the returned outcome with what is left on disk. A second test puts a symlink in the lock's
 * place.
 */
#include "kiv-core/src/runs/lock_removal.h"

#include <gtest/gtest.h>

#include "kiv-core/src/runs/run_lock.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

const Holder old_run{"20260901T050000Z-abcd", "here", 42, "2026-09-01T05:00:00Z"};
const Holder new_run{"20260901T060000Z-efgh", "here", 43, "2026-09-01T06:00:00Z"};

TEST(RemoveShownLock, RemovesOnlyWhatTheUserSaw) {
    struct Case {
        const char* what;
        std::optional<std::string> lock_text;  // none: no lock file
        // None stands for a lock that was shown as unreadable, not for a missing lock.
        std::optional<Holder> shown;
        LockRemoval outcome;
    };
    const Case cases[] = {
        {"the holder shown", holder_text(old_run), old_run, LockRemoval::removed},
        {"an unreadable lock shown as such", "{\"run_id\": ", std::nullopt, LockRemoval::removed},
        {"gone meanwhile", std::nullopt, old_run, LockRemoval::removed},
        {"taken by another run", holder_text(new_run), old_run, LockRemoval::taken_anew},
        {"an unreadable lock replaced by a run", holder_text(new_run), std::nullopt, LockRemoval::taken_anew},
        {"a holder replaced by an unreadable lock", "", old_run, LockRemoval::taken_anew},
    };
    for (const Case& c : cases) {
        TempFolder binding;
        if (c.lock_text) write_file(lock_file_path(binding.path()), *c.lock_text);
        // A lock that is already gone still yields removed, because the state the user asked for
        // holds.
        auto outcome = remove_shown_lock(binding.path(), c.shown);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(*outcome, c.outcome) << c.what;
        // taken_anew must leave the file in place; after removed there must be none.
        EXPECT_EQ(fs::exists(lock_file_path(binding.path())), c.outcome == LockRemoval::taken_anew) << c.what;
    }
}

TEST(RemoveShownLock, ALinkedLockIsRemovedNotFollowed) {
    TempFolder binding;
    TempFolder outside;
    write_file(outside / "lock", holder_text(old_run));
    fs::create_symlink(outside / "lock", lock_file_path(binding.path()));
    auto outcome = remove_shown_lock(binding.path(), old_run);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, LockRemoval::removed);
    // symlink_status looks at the link itself; a plain exists would follow it to the file outside.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file_path(binding.path()))));
    EXPECT_TRUE(fs::exists(outside / "lock"));
}

}  // namespace
}  // namespace kiv
