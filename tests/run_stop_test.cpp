// `kiv run` stopped by real signals while a query runs in a real plugin:
// the exit code, the notice, the run's records, and no plugin process left behind.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/run_stop.h"

namespace {

using namespace std::chrono_literals;
using namespace kiv_e2e;

TEST(RunStop, SignalsStopALongQuery) {
    struct Case {
        const char* name;
        int signal;
        int code;
        const char* status;
        const char* closing;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, 130, "cancelled", "the run was cancelled by Ctrl-C"},
        {"termination", SIGTERM, 143, "cancelled", "the run was cancelled by a termination signal"},
        {"hang-up", SIGHUP, 143, "cancelled", "the run was cancelled by a termination signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleFolder project;
        write_slow_sqlite_project(project);
        KivProcess kiv({"run", "--project-dir", project.path()}, {.unset = run_settings_variables});
        ASSERT_TRUE(wait_for_query(kiv, project)) << kiv.output().out << kiv.output().err;
        kiv.signal(c.signal);
        const Result& r = kiv.finish();
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(r.err, cancelling_notice);
        EXPECT_NE(r.out.find(std::string("     Error  ") + c.closing + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Finished  'run'"), std::string::npos) << r.out;
        const auto record = run_record(project, "sales");
        ASSERT_TRUE(record) << r.out;
        EXPECT_EQ((*record)["status"], c.status);
        // The query was cancelled, or never sent: the plugin wasn't left to be killed 8 s later.
        EXPECT_EQ((*record)["error"].get<std::string>().find("exited"), std::string::npos)
            << (*record)["error"];
        expect_no_plugin_left(project);
    }
}

// A stop while the source plugin starts finds no query to cancel: the query is then never sent,
// rather than left running until the plugin is killed. The plugin is started ahead of the run, so
// the stop waits for the Binding to have rendered its query and to be waiting for the plugin.
TEST(RunStop, AStopWhileThePluginStartsSendsNoQuery) {
    SampleFolder project;
    write_slow_sqlite_project(project, true);
    KivProcess kiv({"run", "--project-dir", project.path()}, {.unset = run_settings_variables});
    ASSERT_TRUE(kiv.wait_until([&](const Result&) {
        return project.exists("plugin-held") &&
               run_log_holds(project, "sales", "SQL reports/sales/sales.sql");
    })) << kiv.output().out
        << kiv.output().err;
    kiv.signal(SIGINT);
    ASSERT_TRUE(kiv.wait_for_stderr(cancelling_notice));
    project.release_plugins();
    const Result& r = kiv.finish();
    EXPECT_EQ(r.code, 130) << r.out << r.err;
    EXPECT_TRUE(project.plugin_received("open"));
    EXPECT_FALSE(project.plugin_received("execute"));
    const auto record = run_record(project, "sales");
    ASSERT_TRUE(record) << r.out;
    EXPECT_EQ((*record)["status"], "cancelled");
    EXPECT_EQ((*record)["error"], "the run was cancelled");
    expect_no_plugin_left(project);
}

// The plugin ignores `cancel`, so only the second Ctrl-C, which doesn't wait for it, ends the
// run; the exit code is that of the first stop.
TEST(RunStop, ASecondCtrlCEndsAtOnce) {
    struct Case {
        int first;
        int code;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.first);
        SampleFolder project;
        write_stubborn_project(project);
        KivProcess kiv({"run", "--project-dir", project.path()}, {.unset = run_settings_variables});
        ASSERT_TRUE(wait_for_query(kiv, project)) << kiv.output().out << kiv.output().err;
        kiv.signal(c.first);
        ASSERT_TRUE(kiv.wait_for_stderr(cancelling_notice));
        const auto second = std::chrono::steady_clock::now();
        kiv.signal(SIGINT);
        const Result& r = kiv.finish();
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        // Well before the plugin would be killed 8 s after the first stop.
        EXPECT_LT(std::chrono::steady_clock::now() - second, 5s);
        EXPECT_EQ(r.err, cancelling_notice) << "one notice only";
        EXPECT_EQ(r.out.find("Finished"), std::string::npos) << "nothing more of the run is written";
        expect_no_plugin_left(project);
    }
}

}  // namespace
