// `kiv clean`: the target folder removed only when kiv made it and no run works in it, and
// `--prune` keeping the newest runs of every Binding.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::KivProcess;
using kiv_e2e::Result;
using kiv_e2e::SampleFolder;

// The tests lay out a target folder by hand, run `kiv clean` on it, and check the exit code, the
// exact message on standard error and what is left on disk. `make_runs` and `runs_left` fill and
// count the run folders of one Binding for the pruning tests. The lock tests need a lock file in
// place before the command starts: one takes it from a real run in a second process, the other
// writes it by hand for a process that has ended. Within a test the calls often build on each
// other, since a removal changes what the next call finds.
Result clean(const SampleFolder& project, std::vector<std::string> args,
             std::map<std::string, std::string> env = {}) {
    // The command word goes in front and the project folder at the end, so callers pass only the
    // options under test.
    args.insert(args.begin(), "clean");
    args.insert(args.end(), {"--project-dir", project.path()});
    // The run settings variables are cleared so that a value set in the tester's shell can't
    // change the outcome; a case gives the ones it wants through `env`.
    return kiv_e2e::run_kiv(args, {.env = std::move(env), .unset = kiv_e2e::run_settings_variables});
}

// The names differ only in the day, so they sort by age: a count of 5 gives 20260901T060000Z-aaaa
// to 20260905T060000Z-aaaa. The day is a single digit after a fixed zero, so the count has to stay
// at 9 or less.
void make_runs(const SampleFolder& project, const std::string& binding, int count) {
    for (int day = 1; day <= count; ++day)
        fs::create_directories(project.root() / "target/run" / binding / "runs" /
                               ("2026090" + std::to_string(day) + "T060000Z-aaaa"));
}

// The iterator throws when the `runs` folder doesn't exist, so ask only for a Binding that
// `make_runs` has filled.
std::size_t runs_left(const SampleFolder& project, const std::string& binding) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(project.root() / "target/run" / binding / "runs"))
        ++count;
    return count;
}

TEST(Clean, RemovesOnlyAFolderKivMade) {
    SampleFolder project;
    SampleFolder outside;
    outside.file("keep.txt", "mine");
    // No `.kiv_target` file is made here, yet this folder may be removed; `out` below is refused
    // for the lack of one.
    project.file("target/run/sales/default/runs/20260901T060000Z-aaaa/kiv.log", "log");
    fs::create_directory_symlink(outside.root(), project.root() / "target/linked");
    auto removed = clean(project, {});
    EXPECT_EQ(removed.code, 0);
    EXPECT_EQ(removed.out, "");
    EXPECT_EQ(removed.err, "Removed target/\n");
    EXPECT_FALSE(project.exists("target"));
    EXPECT_EQ(outside.read("keep.txt"), "mine");  // the link went, not what it led to

    // The first call removed the folder, so this one finds none, and that is a success with a
    // message, not an error.
    auto nothing = clean(project, {});
    EXPECT_EQ(nothing.code, 0);
    EXPECT_EQ(nothing.err, "Nothing to clean: no target/ directory\n");

    project.file("out/report.csv", "a,b\n");
    auto unmarked = clean(project, {"--target-path", "out"});
    EXPECT_EQ(unmarked.code, 2);
    EXPECT_EQ(unmarked.err,
              "error: refusing to delete " + project.path() +
                  "/out (from --target-path): KIV didn't create it (it has no .kiv_target file). "
                  "Check the path, or delete the folder yourself\n");
    EXPECT_TRUE(project.exists("out/report.csv"));

    // An empty marker file is enough. The path now comes from the project file instead of the
    // option, and the whole folder goes, `report.csv` included.
    project.file("out/.kiv_target", "");
    project.file("kiv_project.yml", "name: p\ntarget_path: out\n");
    auto marked = clean(project, {});
    EXPECT_EQ(marked.code, 0);
    EXPECT_EQ(marked.err, "Removed out/\n");
    EXPECT_FALSE(project.exists("out"));

    // The project file still says `out`, so this removal shows that `KIV_TARGET_PATH` wins over
    // it. The marked folder lies outside the project, and the message gives its full path.
    outside.file("generated/.kiv_target", "");
    auto elsewhere = clean(project, {}, {{"KIV_TARGET_PATH", outside.path() + "/generated"}});
    EXPECT_EQ(elsewhere.err, "Removed " + outside.path() + "/generated/\n");

    // `reports` was never created, yet the answer is a refusal and not that there is nothing to
    // clean: the path itself is rejected.
    auto refused = clean(project, {"--target-path", "reports"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.err.starts_with("error: --target-path: target path `reports` ")) << refused.err;
}

TEST(Clean, FromTheProjectFolderItself) {
    SampleFolder project;
    // The `clean` helper would add `--project-dir`, so this test calls the program directly and
    // gives the project only as the working folder.
    auto r = kiv_e2e::run_kiv({"clean"},
                              {.unset = kiv_e2e::run_settings_variables, .working_folder = project.path()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Nothing to clean: no target/ directory\n");
}

TEST(Clean, PruneKeepsTheNewestRunsOfEachBinding) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string project_file;
        std::string err;
        // The run named by `current` isn't counted here; it comes on top.
        std::size_t kept;  // of the five runs of sales/default
    };
    // Together the cases show the precedence: the flag's 2 beats the variable's 4, which beats the
    // project's 3, and without any of them 1 is kept. For the default, sales/default loses days 2
    // to 4, as day 5 is the newest and day 1 is current, and sales/emea loses one of its two runs:
    // 4 removed. With 3 kept, only day 2 of sales/default goes.
    const Case cases[] = {
        {"the default", {}, {}, "", "Removed 4 run(s); kept the last 1 of each report and Set\n", 1},
        {"the flag",
         {"--keep-runs", "2"},
         {{"KIV_KEEP_RUNS", "4"}},
         "",
         "Removed 2 run(s); kept the last 2 of each report and Set\n",
         2},
        {"the variable",
         {},
         {{"KIV_KEEP_RUNS", "4"}},
         "flags: {keep_runs: 3}\n",
         "Removed 0 run(s); kept the last 4 of each report and Set\n",
         4},
        {"the project's flag",
         {},
         {},
         "flags: {keep_runs: 3}\n",
         "Removed 1 run(s); kept the last 3 of each report and Set\n",
         3},
        {"the project's 0 keeps one",
         {},
         {},
         "flags: {keep_runs: 0}\n",
         "Removed 4 run(s); kept the last 1 of each report and Set\n",
         1},
    };
    for (const Case& c : cases) {
        SampleFolder project;
        make_runs(project, "sales/default", 5);
        make_runs(project, "sales/emea", 2);
        make_runs(project, "stock/default", 1);
        // `current` names the oldest run, which is outside the newest ones in each case. Were it
        // one of those, the count of `kept + 1` below would no longer hold.
        project.file("target/run/sales/default/current", "20260901T060000Z-aaaa\n");
        // Without extra settings no project file is written at all, so those cases also show
        // pruning in a folder that has none.
        if (!c.project_file.empty()) project.file("kiv_project.yml", "name: p\n" + c.project_file);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--prune");
        auto r = clean(project, args, c.env);
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err) << c.what;
        // The current run stays beside the newest ones.
        EXPECT_EQ(runs_left(project, "sales/default"), c.kept + 1) << c.what;
        EXPECT_TRUE(project.exists("target/run/sales/default/runs/20260901T060000Z-aaaa")) << c.what;
        EXPECT_TRUE(project.exists("target/run/sales/default/runs/20260905T060000Z-aaaa")) << c.what;
        // A Binding's only run is its newest, so it stays whatever the count.
        EXPECT_EQ(runs_left(project, "stock/default"), 1u);
    }
}

TEST(Clean, PruneWithoutRunsAndWithBadCounts) {
    SampleFolder project;
    // There is no target folder here, and pruning still reports its count of 0 instead of saying
    // that there is nothing to clean.
    auto none = clean(project, {"--prune", "--keep-runs", "3"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.err, "Removed 0 run(s); kept the last 3 of each report and Set\n");

    // A 0 on the command line is an error, while the project file's 0 above counts as 1. The
    // message names the setting that held the bad value, here the flag and below the variable.
    auto zero = clean(project, {"--prune", "--keep-runs", "0"});
    EXPECT_EQ(zero.code, 2);
    EXPECT_EQ(zero.err, "error: --keep-runs must be a whole number of 1 or more, got `0`\n");
    auto variable = clean(project, {"--prune"}, {{"KIV_KEEP_RUNS", "many"}});
    EXPECT_EQ(variable.code, 2);
    EXPECT_EQ(variable.err, "error: KIV_KEEP_RUNS must be a whole number of 1 or more, got `many`\n");
}

// While a run holds a Binding's lock, `kiv clean` deletes nothing and names the run; once it has
// ended, the target goes.
TEST(Clean, LeavesTheTargetOfARunInProgress) {
    SampleFolder project;
    kiv_e2e::write_slow_sqlite_project(project);
    // The run goes on in the background while `clean` is called beside it.
    KivProcess run({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    // The lock can be read only once the run has got as far as its query; without this wait the
    // test would race with the run's start.
    ASSERT_TRUE(kiv_e2e::wait_for_query(run, project)) << run.output().out << run.output().err;
    // The run's id, start time, host and process number differ each time, so the expected message
    // is put together from the lock itself.
    const auto lock = nlohmann::json::parse(project.read("target/run/sales/default/lock"));

    const auto refused = clean(project, {});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err,
              "error: refusing to delete " + project.path() +
                  "/target (from the default target path): sales is running (run " +
                  lock["run_id"].get<std::string>() + ", started " + lock["started_at"].get<std::string>() +
                  " on " + lock["host"].get<std::string>() + " (process " +
                  std::to_string(lock["pid"].get<long>()) +
                  ")); nothing was removed. Wait for it to end, or if it's gone, `kiv unlock sales`\n");
    EXPECT_TRUE(project.exists("target/run/sales/default/lock"));
    // A second file beside the lock shows that the refusal came before anything was deleted.
    EXPECT_TRUE(project.exists("target/manifest.json"));

    // SIGINT is signal 2, and an interrupted command exits with 128 + 2 = 130. `finish` has to
    // return before the last `clean`, or the run could still hold its lock.
    run.signal(SIGINT);
    const Result& stopped = run.finish();
    EXPECT_EQ(stopped.code, 130) << stopped.out << stopped.err;
    const auto record = kiv_e2e::run_record(project, "sales");
    ASSERT_TRUE(record) << stopped.out;
    EXPECT_EQ((*record)["status"], "cancelled");
    EXPECT_EQ(clean(project, {}).err, "Removed target/\n");
}

// A lock whose process is gone on this host is stale and doesn't stop `kiv clean`; one of another
// host can't be judged, so it does, as it stops a run.
TEST(Clean, AStaleLockDoesntStopIt) {
    // The child ends at once, through `_exit` so that it doesn't run the test program's own exit
    // handlers. The parent then waits for it, because an ended child that nobody has waited for
    // still occupies its process number.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The variable fixes the host name the command compares with the locks, so the test doesn't
    // depend on the machine it runs on.
    const std::map<std::string, std::string> env = {{"KIV_HOST_NAME", "here"}};
    // Both locks carry the same ended process and differ only in the host, so the host alone
    // decides which of them blocks.
    const auto lock = [&](const std::string& host) {
        return R"({"run_id": "20260901T060000Z-aaaa", "host": ")" + host + R"(", "pid": )" +
               std::to_string(gone) + R"(, "started_at": "2026-09-01T06:00:00Z"})";
    };

    SampleFolder project;
    project.file("target/run/sales/emea/lock", lock("elsewhere"));
    project.file("target/run/stock/default/lock", lock("here"));
    const auto refused = clean(project, {}, env);
    EXPECT_EQ(refused.code, 2);
    // Only the lock from `elsewhere` is named. As its Binding isn't the default one, the message
    // adds the Set, and the `kiv unlock` hint adds `--binding emea`.
    EXPECT_EQ(refused.err,
              "error: refusing to delete " + project.path() +
                  "/target (from the default target path): sales (Set emea) is running (run "
                  "20260901T060000Z-aaaa, started 2026-09-01T06:00:00Z on elsewhere (process " +
                  std::to_string(gone) +
                  ")); nothing was removed. Wait for it to end, or if it's gone, `kiv unlock sales "
                  "--binding emea`\n");
    // A refusal leaves even the stale lock where it was.
    EXPECT_TRUE(project.exists("target/run/stock/default/lock"));

    // Now the stale lock is the only one left, and it goes with the target.
    fs::remove(project.root() / "target/run/sales/emea/lock");
    const auto removed = clean(project, {}, env);
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(removed.err, "Removed target/\n");
}

}  // namespace
