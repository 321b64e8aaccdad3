/*
 * Runs the load probe as a separate process through the shell and checks both what it prints and
 * how it exits. run_probe returns the two together in a ProbeRun. The test rewrites one project
 * file between runs, so each run depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "kiv-core/tests/loader/temp_project.h"

namespace kiv::testing {
namespace {

struct ProbeRun {
    std::string out;
    int code = -1;
};

ProbeRun run_probe(const std::string& arguments) {
    // Only the program's path is quoted here, so callers must quote paths in the arguments
    // themselves. Standard error joins the same text.
    const std::string command = std::string("'") + KIV_LOAD_PROBE + "' " + arguments + " 2>&1";
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, got);
    const int status = ::pclose(pipe);
    // The code is -1 when the shell did not exit normally or the pipe never opened, which matches
    // none of the expected codes.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The probe prints the sorted findings, masked, and tells by its exit code whether a project
// came back and whether it holds errors.
TEST(LoadProbe, FindingsAndExitCodes) {
    TempProject p;
    // The value is used as a key below, where it must print as `*****`.
    p.environment().set("KIV_SECRET_PROBE", "hunter2-value");
    const std::string folder = "'" + p.root().string() + "'";

    ProbeRun missing = run_probe(folder);
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.out, "error[project-file-missing]: kiv_project.yml: no kiv_project.yml found in " +
                               p.root().string() + "\n");

    p.file("kiv_project.yml", "name: p\nhunter2-value: 1\ncolour: red\n");
    ProbeRun with_errors = run_probe(folder);
    EXPECT_EQ(with_errors.code, 1);
    EXPECT_EQ(with_errors.out,
              "error[unknown-key]: kiv_project.yml:2: unknown key `*****`\n"
              "error[unknown-key]: kiv_project.yml:3: unknown key `colour`\n");

    p.file("kiv_project.yml", "name: p\ntarget_path: /Workspace/out\n");
    ProbeRun clean = run_probe(folder + " --target prod --profiles-dir " + folder);
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(clean.out,
              "warning[target-path-on-workspace]: kiv_project.yml:2: the target path /Workspace/out is in "
              "Databricks Workspace files, which don't reliably keep KIV's atomic writes and run pointer; "
              "use a Volume (`/Volumes/<catalog>/<schema>/<volume>/...`) or local disk\n");

    EXPECT_EQ(run_probe("").code, 2);
    EXPECT_EQ(run_probe(folder + " --target").code, 2);
}

}  // namespace
}  // namespace kiv::testing
