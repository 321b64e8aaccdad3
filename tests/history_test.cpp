// `kiv history` on prepared target folders: the text table, the JSON rows, the paths, the lock
// notes and every exit code.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::Result;
using kiv_e2e::SampleFolder;

// Relative to the project root and ending in a slash, so a Binding's name can be appended
// directly. The expected paths below spell the same folder out, because history prints paths
// relative to the project.
const std::string bindings = "target/run/sales/";

// kiv history in the project, without the test's own target settings.
Result history(const SampleFolder& project, std::vector<std::string> args,
               std::map<std::string, std::string> env = {}) {
    // The subcommand goes in front and the project folder at the end, so a test passes just the
    // report name and the flags between them.
    args.insert(args.begin(), "history");
    args.insert(args.end(), {"--project-dir", project.path()});
    return kiv_e2e::run_kiv(args, {.env = std::move(env), .unset = kiv_e2e::run_settings_variables});
}

// Only a run written through here has a run_results.json. A run folder made without one stands for
// a run that hasn't finished.
void record(const SampleFolder& project, const std::string& binding, const std::string& run,
            const std::string& json) {
    project.file(bindings + binding + "/runs/" + run + "/run_results.json", json);
}

// Report `sales`: `default` with a finished, a failed and a still running run; `emea` with one
// run whose status is longer than its column, locked by a run on another host; `nordic` with
// only a lock held by this very process.
void write_runs(const SampleFolder& project) {
    // The `run_id` of "x" disagrees with the folder name on purpose: the expected rows show
    // 20260901T060000Z-aaaa, so the id has to come from the folder and not from the record.
    record(project, "default", "20260901T060000Z-aaaa",
           R"({"run_id": "x", "status": "error", "started_at": "2026-09-01T06:00:00Z", "scheduled_at": null,)"
           R"( "duration_ms": 20, "error": "no such table: orders"})");
    record(
        project, "default", "20260902T060000Z-bbbb",
        R"({"status": "success", "started_at": "2026-09-02T06:00:00Z", "scheduled_at": "2026-09-02T06:00:00Z",)"
        R"( "duration_ms": 1500})");
    // An empty run folder, newer than the run that `current` names. It is what tells "newest" and
    // "current" apart in the tests below.
    std::filesystem::create_directories(project.root() / bindings / "default/runs/20260903T060000Z-cccc");
    // This `current` ends in a newline and the one of `emea` doesn't; both must match their run's
    // folder name.
    project.file(bindings + "default/current", "20260902T060000Z-bbbb\n");
    // The record holds nothing but a status, so the other fields are missing rather than null, and
    // the row must still be printed.
    record(project, "emea", "20260901T070000Z-dddd", R"({"status": "cancelled_by_timeout"})");
    project.file(bindings + "emea/current", "20260901T070000Z-dddd");
    project.file(bindings + "emea/lock",
                 R"({"run_id": "20260901T080000Z-eeee", "host": "far-away", "pid": 4242,)"
                 R"( "started_at": "2026-09-01T08:00:00Z"})");
    // The process id differs from one test run to the next, so the lock file and `lock_notes` both
    // take it from getpid().
    project.file(bindings + "nordic/lock", R"({"run_id": "20260901T090000Z-ffff", "host": "here", "pid": )" +
                                               std::to_string(::getpid()) +
                                               R"(, "started_at": "2026-09-01T09:00:00Z"})");
}

// What stderr holds when both locks are in scope, in Binding order. Keep the `nordic` note last:
// NothingToShow cuts the string from there to its end to get that note alone.
const std::string lock_notes =
    "note: sales emea is locked by run 20260901T080000Z-eeee, started 2026-09-01T08:00:00Z on far-away "
    "(process 4242)\n"
    "note: sales nordic is locked by run 20260901T090000Z-ffff, started 2026-09-01T09:00:00Z on here "
    "(process " +
    std::to_string(::getpid()) + ")\n";

// Bindings come in name order, and the run ids, which begin with their start time, descend within
// each. `nordic` has no runs, so it gets no row and shows up only in the notes on stderr.
TEST(History, TextTableNewestFirstPerBinding) {
    SampleFolder project;
    write_runs(project);
    auto r = history(project, {"sales"});
    EXPECT_EQ(r.code, 0);
    // The status is padded to 12 characters and followed by a space. `cancelled_by_timeout` has
    // 20, so it is printed whole and pushes its path to the right instead of being cut. The star
    // follows `current`, here the second row.
    EXPECT_EQ(r.out,
              "  default    20260903T060000Z-cccc    unfinished   "
              "target/run/sales/default/runs/20260903T060000Z-cccc\n"
              "* default    20260902T060000Z-bbbb    success      "
              "target/run/sales/default/runs/20260902T060000Z-bbbb\n"
              "  default    20260901T060000Z-aaaa    error        "
              "target/run/sales/default/runs/20260901T060000Z-aaaa\n"
              "* emea       20260901T070000Z-dddd    cancelled_by_timeout "
              "target/run/sales/emea/runs/20260901T070000Z-dddd\n"
              "(* the current run)\n");
    EXPECT_EQ(r.err, lock_notes);
}

TEST(History, JsonRowsCopyTheRecords) {
    SampleFolder project;
    write_runs(project);
    auto r = history(project, {"sales", "--output", "json", "--binding", "default"});
    EXPECT_EQ(r.code, 0);
    // `default` has no lock, and the locks of the other Bindings are left out along with their
    // rows.
    EXPECT_EQ(r.err, "");
    // Compared byte for byte, so key order, indentation and the final newline count. The
    // unfinished run keeps every key, with null where there is no record to copy from.
    EXPECT_EQ(r.out, R"([
  {
    "report": "sales",
    "binding": "default",
    "run_id": "20260903T060000Z-cccc",
    "current": false,
    "status": "unfinished",
    "started_at": null,
    "scheduled_at": null,
    "duration_ms": null,
    "error": null,
    "path": "target/run/sales/default/runs/20260903T060000Z-cccc"
  },
  {
    "report": "sales",
    "binding": "default",
    "run_id": "20260902T060000Z-bbbb",
    "current": true,
    "status": "success",
    "started_at": "2026-09-02T06:00:00Z",
    "scheduled_at": "2026-09-02T06:00:00Z",
    "duration_ms": 1500,
    "error": null,
    "path": "target/run/sales/default/runs/20260902T060000Z-bbbb"
  },
  {
    "report": "sales",
    "binding": "default",
    "run_id": "20260901T060000Z-aaaa",
    "current": false,
    "status": "error",
    "started_at": "2026-09-01T06:00:00Z",
    "scheduled_at": null,
    "duration_ms": 20,
    "error": "no such table: orders",
    "path": "target/run/sales/default/runs/20260901T060000Z-aaaa"
  }
]
)");
}

// `--latest` picks the run that `current` names, not the newest folder: for `default` that is
// 20260902T060000Z-bbbb although 20260903T060000Z-cccc exists. `--path` prints bare paths without
// the star legend, even when `--output json` is given too.
TEST(History, PathsAndLatest) {
    SampleFolder project;
    write_runs(project);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--latest", "--path"},
         "target/run/sales/default/runs/20260902T060000Z-bbbb\ntarget/run/sales/emea/runs/"
         "20260901T070000Z-dddd\n"},
        {{"--path", "--output", "json", "--binding", "emea"},
         "target/run/sales/emea/runs/20260901T070000Z-dddd\n"},
        {{"--latest", "--binding", "emea"},
         "* emea       20260901T070000Z-dddd    cancelled_by_timeout "
         "target/run/sales/emea/runs/20260901T070000Z-dddd\n"
         "(* the current run)\n"},
        {{"--path", "--binding", "default"},
         "target/run/sales/default/runs/20260903T060000Z-cccc\ntarget/run/sales/default/runs/"
         "20260902T060000Z-bbbb\n"
         "target/run/sales/default/runs/20260901T060000Z-aaaa\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // With the report name in front, args[1] is the case's first flag, which labels a failure.
        args.insert(args.begin(), "sales");
        auto r = history(project, args);
        EXPECT_EQ(r.code, 0) << args[1];
        EXPECT_EQ(r.out, c.out) << args[1];
    }
}

TEST(History, NothingToShow) {
    SampleFolder project;
    write_runs(project);
    // `current` names a pruned run, and the only other run is still going on.
    project.file(bindings + "default/current", "20260801T060000Z-gone\n");
    // An empty `current` names no run, so `emea` has no latest run either, although its run folder
    // is still there. That is why `sales --latest` below finds nothing.
    project.file(bindings + "emea/current", "");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Lock notes come before the error and only for the Bindings asked about: `never` and `apac`
    // have no lock, `sales --latest` covers both locks, and `nordic` gets just its own note.
    const Case cases[] = {
        {{"never"}, "error: no runs of `never` in target/run/never\n"},
        {{"sales", "--binding", "apac"}, "error: no runs of `sales` (Binding `apac`) in target/run/sales\n"},
        {{"sales", "--latest"}, lock_notes + "error: no runs of `sales` in target/run/sales\n"},
        {{"sales", "--binding", "nordic"},
         lock_notes.substr(lock_notes.find("note: sales nordic")) +
             "error: no runs of `sales` (Binding `nordic`) in target/run/sales\n"},
    };
    for (const Case& c : cases) {
        auto r = history(project, c.args);
        EXPECT_EQ(r.code, 1) << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

// Runs kiv without `--project-dir`, so the project has to be found from the working folder.
TEST(History, ShownFromTheProjectFolderItself) {
    SampleFolder project;
    write_runs(project);
    // The runs lie under `target`, so moving the target to `out` hides them, and their locks with
    // them: the error below comes without any lock note.
    project.file("kiv_project.yml", "name: shop\ntarget_path: out\n");
    auto missing = kiv_e2e::run_kiv(
        {"history", "sales"}, {.unset = kiv_e2e::run_settings_variables, .working_folder = project.path()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "error: no runs of `sales` in out/run/sales\n");

    // The flag wins over `target_path` in the project file, which still says `out`, and the runs
    // are found again.
    auto flag =
        kiv_e2e::run_kiv({"history", "sales", "--target-path", "target", "--latest", "--path"},
                         {.unset = kiv_e2e::run_settings_variables, .working_folder = project.path()});
    EXPECT_EQ(flag.code, 0);
    EXPECT_EQ(flag.out,
              "target/run/sales/default/runs/20260902T060000Z-bbbb\ntarget/run/sales/emea/runs/"
              "20260901T070000Z-dddd\n");
}

// Arguments that can't be used end with code 2, while a usable name without runs ends with code 1.
TEST(History, NamesThatCantBeFoldersAndUnresolvableTargets) {
    SampleFolder project;
    write_runs(project);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Names are refused for their characters, before any lookup: `../sales` below target/run/sales
    // would lead back to that existing folder, yet it is an error. The empty `err` of the last
    // case means that only the start of its message is compared.
    const Case cases[] = {
        {{"..", "--binding", "sales"}, "error: report name `..` can't name a folder: it is `..`\n"},
        {{"sales", "--binding", "../sales"},
         "error: Binding name `../sales` can't name a folder: it holds `/`\n"},
        {{"sales", "--binding", ""}, "error: Binding name `` can't name a folder: it is empty\n"},
        {{"sales", "--binding", "a\\b"}, "error: Binding name `a\\b` can't name a folder: it holds `\\`\n"},
        {{"sales", "--target-path", "reports"}, ""},
    };
    for (const Case& c : cases) {
        auto r = history(project, c.args);
        EXPECT_EQ(r.code, 2) << c.args.back();
        EXPECT_EQ(r.out, "");
        if (!c.err.empty())
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_TRUE(r.err.starts_with("error: --target-path: target path `reports` ")) << r.err;
    }
}

// Masking is on unless the project file says `mask_secrets: false` as a real boolean. The string
// 'false', the number 0 and a file that doesn't parse all leave it on, and the history is still
// shown with code 0.
TEST(History, MaskingFollowsTheProjectSwitch) {
    SampleFolder project;
    record(project, "default", "20260901T060000Z-aaaa",
           R"({"status": "error", "error": "login hunter22 refused"})");
    // The value also stands in the recorded error text, so the output shows whether it was masked
    // on the way out.
    const std::map<std::string, std::string> secret = {{"KIV_SECRET_PASSWORD", "hunter22"}};
    const std::pair<std::string, bool> cases[] = {
        {"name: p\nmask_secrets: false\n", false},
        {"name: p\nmask_secrets: 'false'\n", true},
        {"name: p\nmask_secrets: 0\n", true},
        {"name: [\n", true},
    };
    for (const auto& [project_file, masked] : cases) {
        project.file("kiv_project.yml", project_file);
        auto r = history(project, {"sales", "--output", "json"}, secret);
        EXPECT_EQ(r.code, 0);
        // Checks both directions: the secret must be gone when masking is on and must appear when
        // it is off.
        EXPECT_EQ(r.out.find("hunter22") == std::string::npos, masked) << project_file << r.out;
    }
}

}  // namespace
