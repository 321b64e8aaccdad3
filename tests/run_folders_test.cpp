// A Binding's run folders through the built kiv: runs started in one second keep their order,
// no folder of the target is made through a link out of it, and the spool of a killed run goes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

const fs::path faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::set<std::string> run_folders(const SampleFolder& project) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(project.root() / "target/run/sales/default/runs"))
        names.insert(entry.path().filename().string());
    return names;
}

// With the wall clock stopped, every run starts in the same second: each one must still become
// the current run and leave the only run folder kept, however its identifier was drawn.
TEST(RunFoldersRun, RunsOfOneSecondKeepTheNewest) {
    if (!fs::exists(faketime_library)) GTEST_SKIP() << "needs libfaketime (Debian package faketime)";
    SampleFolder project;
    kiv_e2e::write_sales_project(project);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const kiv_e2e::Options frozen{
        .env = {{"LD_PRELOAD", faketime_library.string()},
                {"FAKETIME", "2026-09-01 06:00:00"},
                {"DONT_FAKE_MONOTONIC", "1"},
                // The sanitizer's runtime must otherwise come first among the libraries.
                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}},
        .unset = kiv_e2e::run_settings_variables};
    std::set<std::string> seen;
    for (int run = 0; run < 8; ++run) {
        const auto r = run_kiv({"run", "--project-dir", project.path()}, frozen);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::set<std::string> kept = run_folders(project);
        ASSERT_EQ(kept.size(), 1u) << "run " << run;
        const std::string id = *kept.begin();
        EXPECT_TRUE(id.starts_with("20260901T060000Z-")) << id;
        EXPECT_TRUE(seen.insert(id).second) << "run " << run << " left an earlier run: " << id;
        EXPECT_EQ(project.read("target/run/sales/default/current"), id + "\n");
    }
}

// A folder of the target that is a link out of it is refused by name, and nothing is written
// where it leads; a link that stays inside the target is followed.
TEST(RunFoldersRun, NoFolderIsMadeThroughALinkOutOfTheTarget) {
    struct Case {
        std::string link;  // below target/
        bool outside;
    };
    for (const Case& c : {Case{"run/sales/default/runs", true}, Case{"run/sales", true},
                          Case{"compiled/sales", true}, Case{"run/sales/default/runs", false}}) {
        SampleFolder elsewhere;
        SampleFolder project;
        kiv_e2e::write_sales_project(project);
        const fs::path link = project.root() / "target" / c.link;
        const fs::path leads_to = c.outside ? elsewhere.root() : project.root() / "target/kept";
        fs::create_directories(link.parent_path());
        fs::create_directories(leads_to);
        fs::create_directory_symlink(leads_to, link);

        const auto r =
            run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
        EXPECT_EQ(r.code == 0, !c.outside) << c.link << "\n" << r.out << r.err;
        EXPECT_TRUE(fs::is_empty(elsewhere.root())) << c.link;
        if (c.outside) {
            EXPECT_NE(
                r.out.find("target/" + c.link + " is a link out of the target folder target (it leads to " +
                           elsewhere.path() + "); kiv writes nothing through it"),
                std::string::npos)
                << r.out;
        } else {
            EXPECT_FALSE(fs::is_empty(leads_to)) << c.link;
        }
    }
}

std::vector<fs::path> spool_folders(const SampleFolder& project) {
    std::vector<fs::path> spools;
    for (const auto& run : fs::directory_iterator(project.root() / "target/run/sales/default/runs"))
        if (fs::exists(run.path() / ".spool")) spools.push_back(run.path() / ".spool");
    return spools;
}

// A run killed while its query runs leaves its spool. A run refused while it works leaves that
// spool alone; the next run of the Binding, which takes over the lock, removes it and keeps the
// killed run's folder.
TEST(RunFoldersRun, TheNextRunRemovesTheSpoolOfAKilledOne) {
    SampleFolder project;
    kiv_e2e::write_slow_sqlite_project(project);
    kiv_e2e::KivProcess killed({"run", "--project-dir", project.path()},
                               {.unset = kiv_e2e::run_settings_variables});
    ASSERT_TRUE(kiv_e2e::wait_for_query(killed, project)) << killed.output().out << killed.output().err;
    const std::vector<long> plugins = project.plugin_pids();
    const std::vector<fs::path> spools = spool_folders(project);
    ASSERT_EQ(spools.size(), 1u);

    const auto refused =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
    EXPECT_EQ(spool_folders(project), spools);

    killed.signal(SIGKILL);
    killed.finish();
    for (long pid : plugins)
        if (!kiv_e2e::process_gone(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(fs::exists(spools[0]));

    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n");
    const auto next = run_kiv({"run", "--project-dir", project.path(), "--keep-runs", "5"},
                              {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("took over the lock of run"), std::string::npos) << next.out;
    EXPECT_TRUE(fs::exists(spools[0].parent_path()));
    EXPECT_TRUE(spool_folders(project).empty());
}

}  // namespace
