// Real signals against a stand-in run (kiv-cancel-probe) with a real plugin process. The kill
// and exit delays are shortened through the probe's options, so nothing waits for seconds.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/os/process.h"
#include "lib/os/tests/process_gone.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tests compare the probe's whole error stream with this text, so a second notice or any other
// output there fails them too.
const std::string cancelling_notice =
    "\nCancelling: stopping the running plugins (press Ctrl-C again to stop at once)\n";

// The scripted test plugin in a folder of its own, waiting on every `execute`; with
// `honours_cancel` it answers a `cancel` with an error for the request.
struct SlowPlugin {
    // The executable is a symlink to the shared script. The scenario and transcript files are
    // named after the link, so each instance has its own pair, and the destructor removes them
    // with the folder.
    std::filesystem::path folder;
    std::filesystem::path executable;

    explicit SlowPlugin(bool honours_cancel) {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // temporary's constant text.
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-cancel-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        executable = folder / "kiv-source-slow";
        std::filesystem::create_symlink(
            std::filesystem::path(KIV_SOURCE_DIR) / "kiv-protocol/tests/plugins/scripted_plugin.py",
            executable);
        // An empty `do` list means the plugin sends nothing back for `execute`, which keeps the
        // run busy until something stops it.
        nlohmann::json script =
            nlohmann::json::array({{{"when", "execute"}, {"do", nlohmann::json::array()}}});
        if (honours_cancel)
            script.push_back(
                {{"when", "cancel"},
                 {"do", {{{"send", {{"id", "$id"}, {"type", "error"}, {"message", "cancelled"}}}}}}});
        // The scenario must be on disk before a probe starts the plugin, which is why the
        // constructor writes it.
        std::ofstream(executable.string() + ".scenario.json") << nlohmann::json{{"script", script}}.dump();
    }
    ~SlowPlugin() { std::filesystem::remove_all(folder); }

    // The types of the requests the plugin received, in order, from a transcript with one JSON
    // object per line. Call it after the probe has finished, or the list may be incomplete.
    std::vector<std::string> request_types() const {
        std::vector<std::string> types;
        std::ifstream in(executable.string() + ".transcript.jsonl");
        for (std::string line; std::getline(in, line);)
            types.push_back(nlohmann::json::parse(line)["body"]["type"]);
        return types;
    }
};

using os::testing::process_gone;

// Polls because the plugin is started by the probe and is no child of this test, which therefore
// cannot wait for it.
bool gone_within(long pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!process_gone(pid)) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs the probe and gathers its two output streams. A test calls wait_ready() first, then sends
// signals, and calls finish() last; text read by one step stays in out_ and err_ for the later
// ones.
class Probe {
  public:
    explicit Probe(std::vector<std::string> args) {
        auto spawned =
            os::spawn({.program = std::filesystem::path(KIV_BINARY_DIR) / "kiv-cli/kiv-cancel-probe",
                       .args = std::move(args),
                       .pipe_stdin = false});
        // Throws because a constructor cannot use the fatal test assertions, which return from the
        // function.
        if (!spawned) throw std::runtime_error(spawned.error().message);
        process_ = std::move(*spawned);
    }

    // The plugin's process id once the probe is ready (0 without a plugin).
    long wait_ready() {
        // Waits for the line's end and not just for some text, so the number is never cut short.
        // The six characters skipped below are "ready ".
        read_until([&] { return out_.find('\n') != std::string::npos; });
        EXPECT_TRUE(out_.starts_with("ready ")) << out_ << err_;
        return std::stol(out_.substr(6));
    }
    void signal(int number) { ::kill(process_.child.pid(), number); }
    long pid() const { return process_.child.pid(); }
    void wait_for_notice() {
        read_until([&] { return err_.find(cancelling_notice) != std::string::npos; });
    }
    // The exit code, with everything written read.
    int finish() {
        // The predicate is never true, so this reads until both streams end. Reading comes before
        // the wait because a probe blocked on a full pipe would never exit.
        read_until([] { return false; });
        auto status = process_.child.wait();
        return status ? static_cast<int>(status->code) : -1;
    }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    // Reads both streams until `done` or both have ended.
    template <typename Done>
    void read_until(Done done) {
        // Bounds the reading: after 30 s the loop ends even if `done` is still false.
        const auto until = Clock::now() + 30s;
        while (!done() && (process_.stdout_read.valid() || process_.stderr_read.valid()) &&
               Clock::now() < until) {
            pollfd fds[2] = {{process_.stdout_read.get(), POLLIN, 0},
                             {process_.stderr_read.get(), POLLIN, 0}};
            // The 100 ms limit brings the loop back to `done` and the deadline when the probe is
            // silent. A poll interrupted by a signal is simply tried again.
            if (::poll(fds, 2, 100) <= 0) continue;
            drain(fds[0], process_.stdout_read, out_);
            drain(fds[1], process_.stderr_read, err_);
        }
    }
    static void drain(const pollfd& p, os::Fd& fd, std::string& into) {
        // A closed pipe may report only POLLHUP, without POLLIN, so that must lead to a read as
        // well; the read then returns 0 and marks the end.
        if (!fd.valid() || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[4096];
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // End of stream and a read error both close the descriptor, which is what lets read_until
        // finish.
        if (n <= 0) {
            fd.close();
            return;
        }
        into.append(buffer, static_cast<std::size_t>(n));
    }

    os::Spawned process_;
    std::string out_;
    std::string err_;
};

// The codes follow the shell's 128 plus signal number: 130 for SIGINT (2) and 143 for SIGTERM
// (15). SIGHUP shares 143 instead of having 129, and the time-out ends with 124. Its notice says
// 0s because 300 ms is cut to whole seconds.
TEST(CancelSignals, StopSignalsAndTheTimeOutCancelThePluginAndEndWithTheirCode) {
    struct Case {
        std::string name;
        int signal;  // 0: the time-out stops the run
        int expected_code;
        std::string notice;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, 130, cancelling_notice},
        {"termination", SIGTERM, 143, cancelling_notice},
        {"hang-up", SIGHUP, 143, cancelling_notice},
        {"time-out", 0, 124, "\nTimed out after 0s: stopping the running plugins\n"},
    };
    for (const auto& c : cases) {
        SlowPlugin plugin(true);
        std::vector<std::string> args = {"--plugin", plugin.executable.string()};
        if (c.signal == 0) args.insert(args.end(), {"--timeout-ms", "300"});
        Probe probe(args);
        const long pid = probe.wait_ready();
        if (c.signal != 0) probe.signal(c.signal);
        EXPECT_EQ(probe.finish(), c.expected_code) << c.name << probe.err();
        EXPECT_EQ(probe.err(), c.notice) << c.name;
        // The probe prints this when its run ends by itself, so finding it shows the process was
        // not cut off.
        EXPECT_NE(probe.out().find("wound down"), std::string::npos) << c.name;
        // Exactly one `cancel` must reach the plugin, after the `execute` it refers to.
        EXPECT_EQ(plugin.request_types(), (std::vector<std::string>{"hello", "execute", "cancel"})) << c.name;
        EXPECT_TRUE(gone_within(pid, 5s)) << c.name;
    }
}

// The forced exit is a minute away, so an end with "wound down" can only come from killing the
// plugin after 400 ms.
TEST(CancelSignals, APluginThatIgnoresCancelIsKilledAndTheRunEnds) {
    SlowPlugin plugin(false);
    Probe probe(
        {"--plugin", plugin.executable.string(), "--kill-after-ms", "400", "--exit-after-ms", "60000"});
    const long pid = probe.wait_ready();
    // Taken before the signal is sent, so the measured span cannot come out shorter than the
    // probe's own delay.
    const auto signalled = Clock::now();
    probe.signal(SIGINT);
    EXPECT_EQ(probe.finish(), 130) << probe.err();
    EXPECT_GE(Clock::now() - signalled, 400ms);
    EXPECT_NE(probe.out().find("wound down"), std::string::npos)
        << "the run ended once the plugin was killed";
    EXPECT_TRUE(gone_within(pid, 5s));
}

// With `--hang` the run does not end even once its plugin is dead. The kill at 300 ms and the exit
// at 3000 ms leave 2.7 s in which the test can see the plugin gone and the probe still alive.
TEST(CancelSignals, ARunThatDoesNotEndIsEndedByTheWatcher) {
    SlowPlugin plugin(false);
    Probe probe({"--plugin", plugin.executable.string(), "--hang", "--kill-after-ms", "300",
                 "--exit-after-ms", "3000"});
    const long pid = probe.wait_ready();
    const auto signalled = Clock::now();
    probe.signal(SIGINT);
    EXPECT_TRUE(gone_within(pid, 10s));
    EXPECT_FALSE(process_gone(probe.pid())) << "the plugin is killed before the process ends";
    EXPECT_EQ(probe.finish(), 130) << probe.err();
    EXPECT_GE(Clock::now() - signalled, 3000ms);
    EXPECT_EQ(probe.out().find("wound down"), std::string::npos);
    EXPECT_EQ(probe.err(), cancelling_notice);
}

// The first signal fixes the exit code: SIGTERM then SIGINT still ends with 143. Only SIGINT as
// the second signal ends the process at once; SIGTERM after SIGINT leaves the timed course
// unchanged.
TEST(CancelSignals, SecondSignalAfterTheStop) {
    struct Case {
        int first;
        int second;
        int expected_code;
        bool at_once;
    };
    const Case cases[] = {
        {SIGINT, SIGINT, 130, true},
        {SIGTERM, SIGINT, 143, true},
        {SIGINT, SIGTERM, 130, false},
    };
    for (const auto& c : cases) {
        SlowPlugin plugin(false);
        // Without the second signal's effect the plugin lives for a minute, or until the end at 1.5 s.
        Probe probe({"--plugin", plugin.executable.string(), "--hang", "--kill-after-ms",
                     c.at_once ? "60000" : "1000", "--exit-after-ms", c.at_once ? "60000" : "1500"});
        const long pid = probe.wait_ready();
        const auto first = Clock::now();
        probe.signal(c.first);
        // Waiting for the notice proves that the first signal has been handled. Sent sooner, the
        // second could fall into the same watcher cycle and be taken together with the first as
        // one stop.
        probe.wait_for_notice();
        const auto second = Clock::now();
        probe.signal(c.second);
        EXPECT_EQ(probe.finish(), c.expected_code) << c.first << " " << c.second;
        // Both delays are 60 s in the at-once cases, so ending within 20 s must be the second
        // signal's doing. Otherwise the end may not come before the 1500 ms exit delay.
        if (c.at_once)
            EXPECT_LT(Clock::now() - second, 20s);
        else
            EXPECT_GE(Clock::now() - first, 1500ms);
        EXPECT_EQ(probe.err(), cancelling_notice) << "one notice only";
        EXPECT_TRUE(gone_within(pid, 5s));
    }
}

}  // namespace
}  // namespace kiv
