// `kiv run` and `kiv compile` on sample projects: the set-up checks that stop a run before it
// starts, and what a project load leaves in the target folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "lib/digest/sha256.h"
#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;
using kiv_e2e::write_sales_project;

// The tests start kiv as a child process on a sample sales project in a fresh folder and judge it
// by exit code, printed text and the files left behind. A test first writes the sample project,
// then overwrites the files it cares about, and only then runs a command, with the caller's own
// run settings removed from the environment. What exists under `target` tells how far a command
// got: `manifest.json` comes from loading the project, while `target/run` appears only once a run
// is recorded.
TEST(RunCommand, SetUpFailuresStopTheRunWithTheirMessage) {
    SampleFolder project;
    write_sales_project(project);
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string message;
    };
    // The last two cases show that padded numbers are accepted: ` +2` and ` 3 ` draw no complaint,
    // and the run stops on the schedule or selector instead. ` 0 ` is refused for its value, and
    // the message quotes it with its spaces.
    const Case cases[] = {
        {{"--output-json", "."},
         {},
         "--output-json: --target-path: target path `.` is the project root; generated files can't mix with "
         "the "
         "project's sources"},
        {{"--timeout", "0"}, {}, "--timeout must be a duration such as `2h` or `90m`, or seconds"},
        {{},
         {{"KIV_RUN_TIMEOUT", "soon"}},
         "KIV_RUN_TIMEOUT must be a duration such as `2h` or `90m`, or seconds"},
        {{"--keep-runs", "3x"}, {}, "--keep-runs must be a whole number of 1 or more, got `3x`"},
        {{"--threads", " 0 "}, {}, "--threads must be a whole number of 1 or more, got ` 0 `"},
        {{}, {{"KIV_THREADS", "-1"}}, "KIV_THREADS must be a whole number of 1 or more, got `-1`"},
        {{"--threads", " +2", "--schedule", "nightly"},
         {},
         "no schedule `nightly`: this project's schedules.yml declares none"},
        {{"-s", "nope", "--keep-runs", " 3 "}, {}, "selector `nope` matches no report name, tag or folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", "--project-dir", project.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Settings from the tester's shell are cleared so they can't change a case, while the
        // case's own variables must still reach the child: two cases depend on `KIV_RUN_TIMEOUT`
        // and `KIV_THREADS`.
        const auto r = run_kiv(args, {.env = c.env, .unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code, 2) << c.message << "\n" << r.out << r.err;
        // Only the end is compared, so output before the error is allowed, but nothing may follow
        // it.
        EXPECT_TRUE(r.out.ends_with("     Error  " + c.message + "\n")) << r.out;
        EXPECT_EQ(r.out.find("Finished"), std::string::npos) << r.out;
    }
    // All cases share one project, so a single check at the end covers every one of them.
    EXPECT_FALSE(project.exists("target/run"));
}

TEST(RunCommand, ProjectErrorsStopRunAndCompile) {
    SampleFolder project;
    write_sales_project(project);
    // The unknown key is on the third line, which is where the `:3:` in the expected message comes
    // from.
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\ncolour: red\n");
    project.file("reports/peek.sql", "select 2\n");
    for (const char* command : {"run", "compile"}) {
        const auto r =
            run_kiv({command, "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code, 2) << command;
        // The unmanaged report's warning is for `validate` only.
        EXPECT_EQ(r.out,
                  "error[unknown-key]: kiv_project.yml:3: unknown key `colour`\n"
                  "     Error  the project has 1 error(s); fix them before running (see `kiv validate`)\n")
            << command;
    }
    // The project loaded, with its errors: its manifest is written all the same.
    EXPECT_TRUE(project.exists("target/manifest.json"));
}

// Every run record names the manifest that its own load wrote.
TEST(RunCommand, RunRecordsCarryTheManifestChecksum) {
    SampleFolder project;
    write_sales_project(project);
    const auto r =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    // The exit code isn't checked; the summary line is enough to show that the run got to its end.
    EXPECT_NE(r.out.find("Finished  'run'"), std::string::npos) << r.out << r.err;
    // The record's folder isn't spelled out here, so the tree is searched by file name. The
    // iterator doesn't follow links to folders, so a linked run folder isn't walked a second time.
    std::optional<std::filesystem::path> record;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project.root() / "target/run"))
        if (entry.path().filename() == "run_results.json") record = entry.path();
    ASSERT_TRUE(record) << r.out;
    const auto results =
        nlohmann::json::parse(project.read(std::filesystem::relative(*record, project.root())));
    // The checksum is over the file's exact bytes, so the manifest has to be read before another
    // command rewrites it.
    EXPECT_EQ(results["manifest_checksum"], digest::sha256_hex(project.read("target/manifest.json")));
}

// A report runs from its SQL to the delivered file, the project named by a relative path, so that
// every path the run hands a plugin is read from the folder kiv runs in.
TEST(RunCommand, ReportRunsFromSqliteToADeliveredCsvFile) {
    SampleFolder project;
    write_sales_project(project);
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n"
                 "destinations:\n  files:\n    targets:\n      dev: {type: local}\n");
    project.file("reports/sales/sales.yml",
                 "queries: [sales]\noutput:\n  - name: sales\n    format: csv\n"
                 "    destination: {profile: files, path: exports/sales.csv}\n");
    // The query reads no table, so the project needs no prepared data in `shop.db`.
    project.file("reports/sales/sales.sql", "select 1 as a, 'x' as b\n");
    const std::string relative = std::filesystem::relative(project.root()).string();
    const auto r = run_kiv({"run", "--project-dir", relative}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_TRUE(project.exists("exports/sales.csv")) << r.out << r.err;
    // The header comes from the column aliases, and lines end in a carriage return and a newline.
    EXPECT_EQ(project.read("exports/sales.csv"), "a,b\r\n1,x\r\n");
}

// A delimiter that numbers or dates are written with quotes the fields that hold it, so the file
// still reads back as its columns.
TEST(RunCommand, FieldsThatHoldTheDelimiterAreQuoted) {
    SampleFolder project;
    kiv_e2e::write_delivered_sales_project(project, "exports/sales.csv");
    // Each delimiter occurs in two of the values: `.` in 1.5 and `x.y`, `-` in -2 and the date.
    // The other two must then stay bare, so quoting everything would fail as well as quoting
    // nothing.
    project.file("reports/sales/sales.sql",
                 "select 1.5 as price, -2 as n, 'x.y' as t, date('2024-03-15') as d\n");
    // With `.`, the row is "1.5" and "x.y" in quotes, with -2 and 2024-03-15 plain; with `-` it is
    // the other way round. Both runs deliver to the same path, so the second must replace the
    // first file.
    for (const auto& [delimiter, csv] : {
             std::pair{".", "price.n.t.d\r\n\"1.5\".-2.\"x.y\".2024-03-15\r\n"},
             std::pair{"-", "price-n-t-d\r\n1.5-\"-2\"-x.y-\"2024-03-15\"\r\n"},
         }) {
        project.file("reports/sales/sales.yml",
                     std::string("queries: [sales]\noutput:\n  - name: sales\n    format: csv\n") +
                         "    delimiter: \"" + delimiter +
                         "\"\n    destination: {profile: files, path: exports/sales.csv}\n");
        const auto r =
            run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(project.read("exports/sales.csv"), csv) << delimiter;
    }
}

// The plugins judge the options the project gives them before anything runs; `compile` starts no
// plugin before its run.
TEST(RunCommand, PluginOptionsAreCheckedBeforeTheRun) {
    SampleFolder project;
    write_sales_project(project);
    project.file("reports/sales/sales.yml",
                 "queries: [sales]\noutput:\n  - {name: sales, format: csv, delimiter: 12}\n");
    const auto run =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("error[invalid-output-option]: reports/sales/sales.yml: report `sales`"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with(
        "     Error  the project has 1 error(s); fix them before running (see `kiv validate`)\n"));
    // Refused before any run was recorded, although the project itself could be read.
    EXPECT_FALSE(project.exists("target/run"));

    const auto compile =
        run_kiv({"compile", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    // Only the absence of the option error is checked, not whether `compile` succeeds.
    EXPECT_EQ(compile.out.find("invalid-output-option"), std::string::npos) << compile.out;

    const auto validate =
        run_kiv({"validate", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    // `validate` exits with 1 for the same error that makes `run` exit with 2, so scripts can't
    // treat the two codes as one.
    EXPECT_EQ(validate.code, 1);
    EXPECT_NE(validate.out.find("error[invalid-output-option]"), std::string::npos) << validate.out;
}

TEST(CompileCommand, WritesTheMarkerAndTheManifest) {
    SampleFolder project;
    write_sales_project(project);
    const auto r =
        run_kiv({"compile", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_NE(r.out.find("Finished  'compile'"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(project.exists("target/.kiv_target"));
    // `compile` leaves this even when project errors stop it, as ProjectErrorsStopRunAndCompile
    // checks, so the file alone doesn't prove success; the summary line above does that.
    EXPECT_TRUE(project.exists("target/manifest.json"));
    // A dry run records nothing.
    EXPECT_FALSE(project.exists("target/run"));
}

}  // namespace
