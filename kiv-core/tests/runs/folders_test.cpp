/*
 * Pins down how a run's folders are named, found and listed on disk. A Binding's folder holds
 * `runs/`, with one folder per run, and a file `current` that names one of them; reading, writing
 * and listing are checked against real temporary folders. The other tests cover the path above
 * that, built from target path, report name and Set name, and the host name of a run. Names that
 * would lead out of their folder come back as errors with a fixed text, not as exceptions.
 */
#include "kiv-core/src/runs/run_folders.h"

#include <gtest/gtest.h>

#include "kiv-core/src/runs/host_name.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/os/system.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::write_file;

// The two ids share their timestamp and differ first in the suffix, so run_a sorts before run_b by
// that one byte.
const char* const run_a = "20260901T060000Z-aaaa";
const char* const run_b = "20260901T060000Z-baaa";

TEST(RunFolders, CurrentNamesAnExistingRunFolder) {
    TempFolder binding;
    fs::create_directories(binding / "runs" / run_a);
    // This folder really exists, so `../outside` can't be turned down for a missing target: the
    // name itself has to be refused.
    fs::create_directories(binding / "outside");
    // A link to a run folder is as good as the folder, and the answer is the link's own name, not
    // the name it points to.
    fs::create_directory_symlink(binding / "runs" / run_a, binding / "runs" / run_b);
    // White space around the id is dropped, and nothing but white space counts as no run. An id
    // whose folder doesn't exist is no current run either, even if it is well formed.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {std::string("  ") + run_a + "  \n", run_a},
        {std::string(run_a) + "\n", run_a},
        {std::string(run_b) + "\n", run_b},
        {"20260901T060000Z-cccc\n", std::nullopt},
        {" \n", std::nullopt},
        {"", std::nullopt},
        {"../outside\n", std::nullopt},
        {"..\n", std::nullopt},
        {std::string(run_a) + "\xff", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        write_file(binding / "current", text);
        EXPECT_EQ(read_current_run(binding.path()), expected) << text;
        // run_dir() must agree with read_current_run() in each case, including those without a
        // run.
        EXPECT_EQ(run_dir(binding.path()),
                  expected ? std::optional(binding / "runs" / *expected) : std::optional<fs::path>());
    }
    fs::remove(binding / "current");
    EXPECT_EQ(read_current_run(binding.path()), std::nullopt);
}

TEST(RunFolders, WritesCurrentWhole) {
    TempFolder binding;
    ASSERT_TRUE(write_current_run(binding.path(), run_a));
    EXPECT_EQ(read_file(binding / "current"), std::string(run_a) + "\n");
    ASSERT_TRUE(write_current_run(binding.path(), run_b));
    EXPECT_EQ(read_file(binding / "current"), std::string(run_b) + "\n");
    // A failed write leaves the old content.
    EXPECT_FALSE(write_current_run(binding / "missing", run_a));
    // One entry means that `current` is all there is: no temporary file was left behind, and the
    // failed write didn't create the folder `missing`.
    EXPECT_EQ(std::distance(fs::directory_iterator(binding.path()), fs::directory_iterator()), 1);
}

TEST(RunFolders, ListsRunFoldersInByteOrder) {
    TempFolder binding;
    // There is no `runs` folder yet, which counts as an empty list and not as an error.
    EXPECT_TRUE(list_runs(binding.path()).empty());
    // Created out of order on purpose. By bytes, digits come before capitals and capitals before
    // small letters, and `ü` comes last because its UTF-8 form starts with 0xC3.
    for (const char* name : {"20260902T000000Z-aaaa", run_b, run_a, "Zeta", "zeta", "ünï"})
        fs::create_directories(binding / "runs" / name);
    write_file(binding / "runs/20260903T000000Z-file", "a plain file is no run");
    // A real directory, but its name starts with a dot, so it isn't listed as a run.
    fs::create_directories(binding / "runs/.20260901T000000Z-aaaa.77.abcd.tmp");
    fs::create_directories(binding / "elsewhere");
    fs::create_directory_symlink(binding / "elsewhere", binding / "runs/20260904T000000Z-link");
    // The link's target doesn't exist, so it leads to no directory and is left out, while the link
    // above, which leads to one, is listed.
    fs::create_directory_symlink(binding / "nothing", binding / "runs/20260905T000000Z-dead");
    EXPECT_EQ(list_runs(binding.path()),
              (std::vector<std::string>{run_a, run_b, "20260902T000000Z-aaaa", "20260904T000000Z-link",
                                        "Zeta", "zeta", "ünï"}));
}

TEST(RunFolders, NamesThatLeaveTheirFolderAreRefused) {
    TempFolder project;
    // Takes the variable out of the environment for this test, so that a value set on the machine
    // can't change the paths expected below.
    ScopedEnvironment variable("KIV_TARGET_PATH", std::nullopt);
    EXPECT_EQ(run_root(project.path(), std::nullopt, "sales"), project / "target/run/sales");
    EXPECT_EQ(run_root(project.path(), "out", "sales"), project / "out/run/sales");
    EXPECT_EQ(
        run_root(project.path(), ".", "sales").error().message,
        "--target-path: target path `.` is the project root; generated files can't mix with the project's "
        "sources");
    // Without a target path argument, the project file's value now replaces the default `target`.
    write_file(project / "kiv_project.yml", "target_path: elsewhere\n");
    EXPECT_EQ(run_root(project.path(), std::nullopt, "sales"), project / "elsewhere/run/sales");

    // The name with a NUL is built with its length, 3, because a std::string made from the literal
    // alone would end at `a`. The message shows the byte as the two characters `\0`.
    const std::pair<std::string, std::string> report_cases[] = {
        {"", "report name `` can't name a folder: it is empty"},
        {"..", "report name `..` can't name a folder: it is `..`"},
        {"../../x", "report name `../../x` can't name a folder: it holds `/`"},
        {std::string("a\0b", 3), "report name `a\\0b` can't name a folder: it holds a NUL byte"},
    };
    for (const auto& [name, message] : report_cases)
        EXPECT_EQ(run_root(project.path(), std::nullopt, name).error().message, message);

    // Only the path's text matters here, as none of these folders exist on disk.
    fs::path report = project / "target/run/sales";
    EXPECT_EQ(binding_folder(report, std::nullopt), report / "default");
    EXPECT_EQ(binding_folder(report, "emea"), report / "emea");
    EXPECT_EQ(binding_folder(report, "Zürich Ost"), report / "Zürich Ost");
    // Backslashes and drive prefixes are expected to be refused on every platform, since the cases
    // don't depend on the system the test runs on.
    const std::pair<std::string, std::string> set_cases[] = {
        {"", "Set name `` can't name a folder: it is empty"},
        {".", "Set name `.` can't name a folder: it is `.`"},
        {"../..", "Set name `../..` can't name a folder: it holds `/`"},
        {"/", "Set name `/` can't name a folder: it holds `/`"},
        {"a\\b", "Set name `a\\b` can't name a folder: it holds `\\`"},
        {"C:x", "Set name `C:x` can't name a folder: it starts with a drive prefix"},
    };
    for (const auto& [name, message] : set_cases)
        EXPECT_EQ(binding_folder(report, name).error().message, message);
}

TEST(RunHostName, TrimsTheVariableAndFallsBackToTheMachine) {
    std::string machine = os::machine_name().value_or("unknown");
    // KIV_HOST_NAME comes first and is trimmed; if it is blank, unset or not valid UTF-8,
    // COMPUTERNAME is next, and after that the machine's own name. COMPUTERNAME is taken as it
    // stands: ` pc ` keeps its spaces, and an empty value is still an answer, not a reason to go
    // on.
    const std::tuple<std::optional<std::string>, std::optional<std::string>, std::string> cases[] = {
        {"  build-7 \t", "pc", "build-7"},
        {"   ", "pc", "pc"},
        {"", " pc ", " pc "},
        {"\xff", "pc", "pc"},
        {std::nullopt, "", ""},
        {"   ", std::nullopt, machine},
        {std::nullopt, std::nullopt, machine},
        {std::nullopt, "\xff", machine},
    };
    for (const auto& [kiv_host, computer, expected] : cases) {
        ScopedEnvironment host("KIV_HOST_NAME", kiv_host);
        ScopedEnvironment name("COMPUTERNAME", computer);
        EXPECT_EQ(run_host_name(), expected) << kiv_host.value_or("-") << " | " << computer.value_or("-");
    }
}

}  // namespace
}  // namespace kiv
