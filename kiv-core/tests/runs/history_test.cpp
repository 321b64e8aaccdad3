/*
 * Checks the history that is put together from a Binding's folder: a row for each run, taken from
 * its `run_results.json`, and the holder read from the `lock` file. Each test builds a small
 * folder tree by hand and compares what binding_history() or history_bindings() makes of it.
 * Damaged or absent records still give a row, so that a run doesn't vanish from the history
 * because its record can't be used.
 */
#include "kiv-core/src/runs/run_history.h"

#include <gtest/gtest.h>

#include "kiv-core/src/runs/holder.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/run_ids.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::TempFolder;
using testing::write_file;

using testing::A;
using testing::B;
using testing::C;

// Rows come newest first, so C is row 0 and A is row 2. Values are copied without a look at their
// type: the text "odd" stays as duration_ms and a null status stays null. Fields the record lacks
// become null, and the unknown `x` is dropped.
TEST(RunHistory, RowsCopyWhatEachRecordHolds) {
    TempFolder project;
    const fs::path report = project / "target/run/sales";
    const fs::path binding = report / "default";
    // A whole record, one that is no object, and a run still going on.
    write_file(runs_dir(binding, A) / "run_results.json",
               R"({"duration_ms": "odd", "status": null, "started_at": "2026-09-01T06:00:00Z", "x": 1})");
    // Valid JSON but no object, so the row is treated like that of a run without a record: its
    // status is `unfinished`.
    write_file(runs_dir(binding, B) / "run_results.json", "[1, 2]");
    fs::create_directories(runs_dir(binding, C));
    // A temporary folder with a record inside. Its name starts with a dot, so it must not add a
    // fourth row.
    write_file(runs_dir(binding, ".20260901T090000Z-aaaa.tmp") / "run_results.json", "{}");
    write_file(binding / "current", A + "\n");

    BindingHistory history = binding_history(project.path(), "sales", report, "default", false);
    EXPECT_EQ(history.binding, "default");
    EXPECT_EQ(history.holder, std::nullopt);
    ASSERT_EQ(history.rows.size(), 3u);
    // The project folder is absolute here, so the paths come out relative to it.
    EXPECT_EQ(
        history.rows[0].dump(),
        R"({"report":"sales","binding":"default","run_id":"20260901T080000Z-aaaa","current":false,)"
        R"("status":"unfinished","started_at":null,"scheduled_at":null,"duration_ms":null,"error":null,)"
        R"("path":"target/run/sales/default/runs/20260901T080000Z-aaaa"})");
    EXPECT_EQ(history.rows[1]["status"], "unfinished");
    // Comparing the dumped text pins the order of the fields as well as their values.
    EXPECT_EQ(history.rows[2].dump(),
              R"({"report":"sales","binding":"default","run_id":"20260901T060000Z-aaaa","current":true,)"
              R"("status":null,"started_at":"2026-09-01T06:00:00Z","scheduled_at":null,"duration_ms":"odd",)"
              R"("error":null,"path":"target/run/sales/default/runs/20260901T060000Z-aaaa"})");

    // With the last argument true, the single row is the run named by `current`. That is A here,
    // although C is newer.
    BindingHistory latest = binding_history(project.path(), "sales", report, "default", true);
    ASSERT_EQ(latest.rows.size(), 1u);
    EXPECT_EQ(latest.rows[0]["run_id"], A);
}

TEST(RunHistory, LatestOfAPrunedCurrentRunIsNothing) {
    TempFolder project;
    const fs::path binding = project / "run/r/emea";
    fs::create_directories(runs_dir(binding, A));
    // Names a run whose folder was never created. Asking for the latest must then give nothing:
    // falling back to A would pass off an older run as the current one. The full history still
    // lists A, as it goes by the folders.
    write_file(binding / "current", B);
    EXPECT_TRUE(binding_history(project.path(), "r", project / "run/r", "emea", true).rows.empty());
    EXPECT_EQ(binding_history(project.path(), "r", project / "run/r", "emea", false).rows.size(), 1u);
}

TEST(RunHistory, HolderOfABindingWithoutRuns) {
    TempFolder project;
    const Holder holder{A, "elsewhere", 42, "2026-09-01T06:00:00Z"};
    // The lock file is the only thing in the Binding's folder, so the holder has to be found
    // without `runs` or `current`.
    write_file(project / "run/r/default/lock", holder_text(holder));
    BindingHistory history = binding_history(project.path(), "r", project / "run/r", "default", false);
    EXPECT_TRUE(history.rows.empty());
    EXPECT_EQ(history.holder, holder);
}

TEST(RunHistory, BindingsAreTheDirectoriesInByteOrder) {
    TempFolder project;
    const fs::path report = project / "run/r";
    // The last name is `été` spelled out in UTF-8 bytes. Its first byte, 0xC3, puts it behind
    // every ASCII name, just as `Zeta` comes before `default`.
    for (const char* name : {"default", "Zeta", "emea", "\xC3\xA9t\xC3\xA9"})
        fs::create_directories(report / name);
    write_file(report / "notes.txt", "");
    fs::create_directories(project / "elsewhere");
    // A link to a directory counts as a Binding, whereas the plain file above doesn't.
    fs::create_directory_symlink(project / "elsewhere", report / "linked");
    EXPECT_EQ(history_bindings(report),
              (std::vector<std::string>{"Zeta", "default", "emea", "linked", "\xC3\xA9t\xC3\xA9"}));
    // A report that has no folder yet has no Bindings; this must not throw.
    EXPECT_TRUE(history_bindings(project / "missing").empty());
}

}  // namespace
}  // namespace kiv
