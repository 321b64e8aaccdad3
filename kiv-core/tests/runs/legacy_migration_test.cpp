/*
 * Checks the move from an earlier layout, where a run's files lay directly in the Binding's
 * folder, to one folder per run under `runs`. migrate_legacy_results() moves the leftovers into a
 * run named after the time its `run_results.json` was written, and makes it `current` if there is
 * no valid one. The result has three outcomes: an error, no migration, or the new run's name. The
 * tests set file times by hand, so that those names can be foretold.
 */
#include "kiv-core/src/runs/legacy_migration.h"

#include <gtest/gtest.h>

#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;
using testing::entries;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// File times use their own clock, whose epoch can differ from that of Unix time, so the seconds
// have to be converted and not just copied.
void set_written(const fs::path& path, std::int64_t unix_seconds) {
    auto utc = chrono::sys_seconds(chrono::seconds(unix_seconds));
    fs::last_write_time(path, chrono::file_clock::from_sys(utc));
}

// "none", the legacy run's name, or "error: ..."
std::string migrate(const fs::path& binding, RunInstant start) {
    auto migrated = migrate_legacy_results(binding, start);
    if (!migrated) return "error: " + migrated.error().message;
    return migrated->value_or("none");
}

// 2026-09-01T06:00:00Z
const std::int64_t start_seconds = 1788242400;
const RunInstant start{chrono::seconds(start_seconds)};

// True means a leftover that has to move, false means bookkeeping that stays. Temporary files need
// both the leading dot and the ending `.tmp`, so `x.tmp` and `.hidden` move while `.tmp` stays.
// The comparison minds case: `Lock` is a leftover.
TEST(SkipRunBookkeeping, TellsLeftoversFromBookkeeping) {
    const std::pair<const char*, bool> cases[] = {
        {"b/lock", false},           {"b/runs", false},   {"b/current", false},
        {"b/.lock.1.ab.tmp", false}, {"b/.x.tmp", false}, {"b/run_results.json", true},
        {"b/kiv.log", true},         {"b/.tmp", false},   {"b/x.tmp", true},
        {"b/.hidden", true},         {"b/Lock", true},    {"", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(skip_run_bookkeeping(path), expected) << path;
}

TEST(LegacyMigration, MovesTheLeftoversOfAnEarlierRun) {
    TempFolder binding;
    write_file(binding / "run_results.json", "{}");
    write_file(binding / "kiv.log", "log");
    write_file(binding / "lock", "{}");
    write_file(binding / ".run_results.json.12.abcd.tmp", "");
    fs::create_directories(binding / "runs");
    // Only the record's time is set, one hour before the start, which gives 05:00:00 in the name
    // below. The time of `kiv.log` plays no part.
    set_written(binding / "run_results.json", start_seconds - 3600);

    auto migrated = migrate_legacy_results(binding.path(), start);
    ASSERT_TRUE(migrated);
    EXPECT_EQ(*migrated, "20260901T050000Z-legacy");
    // The first star opens the result and the second the optional inside it, which leaves the
    // run's name.
    EXPECT_EQ(entries(binding / "runs" / **migrated), (std::set<std::string>{"kiv.log", "run_results.json"}));
    EXPECT_EQ(entries(binding.path()),
              (std::set<std::string>{".run_results.json.12.abcd.tmp", "current", "lock", "runs"}));
    EXPECT_EQ(read_current_run(binding.path()), *migrated);
    EXPECT_EQ(read_file(binding / "runs" / **migrated / "kiv.log"), "log");

    // A second attempt finds only the bookkeeping.
    EXPECT_EQ(migrate(binding.path(), start), "none");
}

TEST(LegacyMigration, NamesTheRunBeforeTheStartingOne) {
    // The name's time is the earlier of the record's time and one second before the start. A
    // record from 08:00:00 is thus cut back to 05:59:59, while one from 05:59:58 keeps its time.
    // The migrated run thereby always sorts before the run that is about to start.
    const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
        {start_seconds + 7200, "20260901T055959Z-legacy"},  // written after the start (clock change)
        {start_seconds, "20260901T055959Z-legacy"},
        {start_seconds - 1, "20260901T055959Z-legacy"},
        {start_seconds - 2, "20260901T055958Z-legacy"},
    };
    for (const auto& [written, expected] : cases) {
        // Each case needs a fresh folder, because a migration leaves `runs` and `current` behind.
        TempFolder binding;
        write_file(binding / "run_results.json", "{}");
        set_written(binding / "run_results.json", *written);
        EXPECT_EQ(migrate(binding.path(), start), expected);
    }
}

TEST(LegacyMigration, KeepsAValidCurrent) {
    TempFolder binding;
    const std::string newer = "20260901T050000Z-abcd";
    fs::create_directories(binding / "runs" / newer);
    ASSERT_TRUE(write_current_run(binding.path(), newer));
    write_file(binding / "run_results.json", "{}");
    auto migrated = migrate_legacy_results(binding.path(), start);
    // The record's time isn't set here, so the test asks only whether there is a name, not which
    // one.
    ASSERT_TRUE(migrated && *migrated);
    EXPECT_EQ(read_current_run(binding.path()), newer);
}

// A file named `run_results.json` is the sign of the earlier layout. Without it, other people's
// files in the folder must stay where they are.
TEST(LegacyMigration, MovesNothingWithoutARecordOfTheEarlierLayout) {
    TempFolder binding;
    write_file(binding / "notes.txt", "mine");
    fs::create_directories(binding / "nfs-share");
    EXPECT_EQ(migrate(binding.path(), start), "none");
    // The name fits, but it is a directory and so no record; nothing may move.
    fs::create_directories(binding / "run_results.json");
    EXPECT_EQ(migrate(binding.path(), start), "none");
    EXPECT_EQ(entries(binding.path()), (std::set<std::string>{"notes.txt", "nfs-share", "run_results.json"}));
    // A folder that doesn't exist has nothing to migrate, which is not an error.
    EXPECT_EQ(migrate(binding / "missing", start), "none");
}

TEST(LegacyMigration, NeverReplacesAFileOfAnEarlierMigration) {
    TempFolder binding;
    write_file(binding / "run_results.json", "{}");
    write_file(binding / "kiv.log", "second");
    // Sixty seconds before the start gives 05:59:00, the name of the folder that the next line
    // fills with a `kiv.log` of its own. The two files must collide.
    set_written(binding / "run_results.json", start_seconds - 60);
    write_file(binding / "runs/20260901T055900Z-legacy/kiv.log", "first");
    EXPECT_EQ(migrate(binding.path(), start),
              "error: can't move " + (binding / "kiv.log").string() + ": " +
                  (binding / "runs/20260901T055900Z-legacy/kiv.log").string() + " already exists");
    EXPECT_EQ(read_file(binding / "runs/20260901T055900Z-legacy/kiv.log"), "first");
    // The record stays until everything else has moved, so a later run tries again.
    EXPECT_TRUE(fs::exists(binding / "run_results.json"));
    EXPECT_TRUE(fs::exists(binding / "kiv.log"));
}

}  // namespace
}  // namespace kiv
