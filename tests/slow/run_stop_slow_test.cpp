// `kiv run` stopped with the real delays. A plugin that ignores `cancel` is killed about 8 s
// after the stop, and the run then ends with the stop's exit code before the watcher's own end
// at 10 s; a later termination signal changes nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/run_stop.h"

namespace {

using namespace std::chrono_literals;
using namespace kiv_e2e;
using Clock = std::chrono::steady_clock;

TEST(RunStopSlow, APluginIgnoringCancelIsKilledAndTheRunEnds) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        int code;
        const char* status;
    };
    const Case cases[] = {
        {"Ctrl-C", {SIGINT}, 130, "cancelled"},
        {"Ctrl-C, then termination", {SIGINT, SIGTERM}, 130, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleFolder project;
        write_stubborn_project(project);
        KivProcess kiv({"run", "--project-dir", project.path()}, {.unset = run_settings_variables});
        ASSERT_TRUE(wait_for_query(kiv, project)) << kiv.output().out << kiv.output().err;
        kiv.signal(c.signals.front());
        ASSERT_TRUE(kiv.wait_for_stderr(cancelling_notice, 5s));
        for (std::size_t i = 1; i < c.signals.size(); ++i) kiv.signal(c.signals[i]);
        const auto stopped = Clock::now();
        const std::vector<long> pids = project.plugin_pids();
        ASSERT_TRUE(kiv.wait_until(
            [&](const Result&) {
                for (long pid : pids)
                    if (!process_gone(pid)) return false;
                return true;
            },
            15s));
        const auto killed = Clock::now() - stopped;
        const Result& r = kiv.finish();
        const auto ended = Clock::now() - stopped;
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_GE(killed, 7900ms);
        EXPECT_LT(killed, 9s);
        EXPECT_LT(ended, 9500ms) << "the run ends once its plugin is killed, before the watcher would end it";
        EXPECT_NE(r.out.find("Finished  'run'"), std::string::npos) << r.out;
        const auto record = run_record(project, "stuck");
        ASSERT_TRUE(record) << r.out;
        EXPECT_EQ((*record)["status"], c.status);
        expect_no_plugin_left(project);
    }
}

}  // namespace

// The time-out counts from the start of kiv, so it must outlast the set-up of a loaded machine;
// the query it stops would run for a minute.
TEST(RunStopSlow, TheTimeOutStopsALongQuery) {
    SampleFolder project;
    write_slow_sqlite_project(project);
    KivProcess kiv({"run", "--project-dir", project.path(), "--timeout", "15"},
                   {.unset = run_settings_variables});
    ASSERT_TRUE(wait_for_query(kiv, project)) << kiv.output().out << kiv.output().err;
    const Result& r = kiv.finish();
    EXPECT_EQ(r.code, 124) << r.out << r.err;
    EXPECT_EQ(r.err, "\nTimed out after 15s: stopping the running plugins\n");
    EXPECT_NE(r.out.find("     Error  the run timed out after 15s while running sales\n"), std::string::npos)
        << r.out;
    const auto record = run_record(project, "sales");
    ASSERT_TRUE(record) << r.out;
    EXPECT_EQ((*record)["status"], "timed_out");
    expect_no_plugin_left(project);
}
