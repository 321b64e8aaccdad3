/*
 * Drives ConsoleReporter through the calls a run makes and compares what reaches the text lines,
 * the JSON events, the run log files and a progress bar on a pseudo terminal. The order of calls
 * matters: binding_started names the Binding that later steps and warnings belong to, and
 * binding_finished ends that. A run log receives the records kept before it was opened and then
 * those up to its Binding's end. CapturedConsole supplies a fixed time, so whole lines can be
 * compared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-cli/tests/captured_console.h"
#include "lib/term/tests/pseudo_terminal.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::CapturedConsole;

// Builds a finished result. A failed status also gets an error, while the summary is set either
// way, so a text line shows which one it prefers: the timed-out Binding prints "boom" and not "1
// file".
BindingResult ended(std::string report, std::optional<std::string> set, RunStatus status,
                    std::chrono::nanoseconds elapsed) {
    BindingResult r;
    r.report = std::move(report);
    r.set = std::move(set);
    r.status = status;
    r.elapsed = elapsed;
    r.timezone = "UTC";
    if (is_failed_status(status)) {
        r.error = "boom";
        r.error_code = DiagnosticCode::query_failed;
    }
    r.summary = "1 file";
    return r;
}

// One Binding that succeeds and one that fails, with every kind of line between.
void report_a_run(ConsoleReporter& r) {
    r.report_targets(RunTargets{"dev", "default", {}});
    r.report_plan(1);
    r.binding_started("sales", "emea");
    r.binding_vars(std::nullopt, std::nullopt, json{{"region", "emea"}});
    r.binding_step(StepLevel::info, "Executed", "q.sql: 3 rows", 1250ms);
    r.binding_step(StepLevel::debug, "Rendered", "q.sql", std::nullopt);
    r.binding_warning("slow");
    r.binding_finished(ended("sales", "emea", RunStatus::success, 2s));
    // `stock` was never started, yet its end is still printed and counted. Its 61500 ms is shown
    // as 1m 01s, with the half second dropped.
    r.binding_finished(ended("stock", std::nullopt, RunStatus::timed_out, 61500ms));
    BindingPlan plan;
    plan.compiled = {"target/compiled/sales/q.sql"};
    r.report_compiled(plan);
    r.show_message(ShownMessage{"main", "Weekly", "a\r\nb\n", {"sent to nobody"}});
}

TEST(ConsoleReporter, TextLinesFollowTheLevel) {
    // These lines come at every level, quiet included, so they are appended to each case. The
    // message body is a single entry with line breaks inside: "a\r\nb\n" becomes an empty first
    // line and then `a` and `b` indented, without the carriage return or the last newline.
    const std::vector<std::string> compiled_and_message = {
        "  Compiled  target/compiled/sales/q.sql",
        "   Message  Weekly (output `main`)",
        "            \n              a\n              b",
        "      Note  sent to nobody",
    };
    struct Case {
        ConsoleLevel level;
        std::vector<std::string> expected;
    };
    // Quiet keeps only the failed Binding's line. Info adds the target, the plan, info steps,
    // warnings and successes; debug adds the start, the vars and debug steps.
    std::vector<Case> cases = {
        {ConsoleLevel::quiet, {" Timed out  [1m 01s] stock  boom"}},
        {ConsoleLevel::info,
         {"    Target  dev (default)", "   Running  1 Binding", "  Executed  [ 1.25s] q.sql: 3 rows",
          "   Warning  slow", " Succeeded  [ 2.00s] sales [emea]  1 file",
          " Timed out  [1m 01s] stock  boom"}},
        {ConsoleLevel::debug,
         {"    Target  dev (default)", "   Running  1 Binding", "   Started  sales [emea]",
          "      Vars  {\"region\":\"emea\"}", "  Executed  [ 1.25s] q.sql: 3 rows", "  Rendered  q.sql",
          "   Warning  slow", " Succeeded  [ 2.00s] sales [emea]  1 file",
          " Timed out  [1m 01s] stock  boom"}},
    };
    for (auto& c : cases) {
        CapturedConsole out(c.level, false);
        ConsoleReporter r(out.console);
        report_a_run(r);
        c.expected.insert(c.expected.end(), compiled_and_message.begin(), compiled_and_message.end());
        EXPECT_EQ(out.lines, c.expected) << static_cast<int>(c.level);
        // The counts don't depend on the level: at quiet the success isn't printed but is still
        // counted.
        EXPECT_EQ(out.console.state().succeeded, 1U);
        EXPECT_EQ(out.console.state().failed, 1U);
    }
}

TEST(ConsoleReporter, ColouredBindingLineDimsTheTimeAndBoldsTheLabel) {
    CapturedConsole out(ConsoleLevel::info, false, true);
    ConsoleReporter r(out.console);
    // A dry run ends with the verb `Compiled`. Only the Binding's label is bold; the message of
    // the step below stays plain.
    r.binding_finished(ended("sales", "emea", RunStatus::dry_run, 2s));
    r.binding_step(StepLevel::info, "Wrote", "a.csv", 1s);
    EXPECT_EQ(
        out.lines,
        (std::vector<std::string>{
            "\033[1m\033[32m  Compiled\033[0m  \033[2m[ 2.00s]\033[0m \033[1msales [emea]\033[0m  1 file",
            "\033[1m\033[36m     Wrote\033[0m  \033[2m[ 1.00s]\033[0m a.csv"}));
}

TEST(ConsoleReporter, JsonEvents) {
    CapturedConsole out(ConsoleLevel::info, true);
    ConsoleReporter r(out.console);
    r.report_plan(2);
    r.binding_started("stock", std::nullopt);
    // As JSON the vars are reported at info already, whereas the text form shows them only at
    // debug. The masker reaches into the nested value.
    r.binding_vars("nightly", std::nullopt, json{{"pw", "hunter2"}});
    // 1234900 us is 1234.9 ms, which is cut to 1234 in `elapsed_ms` and not rounded up.
    r.binding_step(StepLevel::info, "Executed", "q.sql", 1234900us);
    r.binding_step(StepLevel::info, "Wrote", "a.csv", std::nullopt);
    // A debug step makes no event at info, so it has no entry in the expected list.
    r.binding_step(StepLevel::debug, "Rendered", "hidden at info", std::nullopt);
    r.binding_warning("slow");
    BindingResult result = ended("stock", std::nullopt, RunStatus::error, 1234900us);
    result.files = {"out/a.csv", "out/b.csv"};
    result.vars = json{{"region", "emea"}};
    r.binding_finished(result);
    // No Binding is current after binding_finished, so this event carries an empty `binding`.
    r.binding_warning("after the Binding");
    const std::string ts = R"(,"ts":"2026-03-01T06:00:00.123Z"})";
    EXPECT_EQ(
        out.lines,
        (std::vector<std::string>{
            R"({"event":"plan","bindings":2)" + ts,
            R"({"event":"binding_start","report":"stock","set":null)" + ts,
            R"({"event":"binding_vars","schedule":"nightly","schedule_vars":null,"vars":{"pw":"*****"})" + ts,
            R"({"event":"step","binding":"stock","verb":"Executed","message":"q.sql","elapsed_ms":1234)" + ts,
            R"({"event":"step","binding":"stock","verb":"Wrote","message":"a.csv","elapsed_ms":null)" + ts,
            R"({"event":"warning","binding":"stock","message":"slow")" + ts,
            R"({"event":"binding_end","report":"stock","set":null,"status":"error","elapsed_ms":1234,)"
            R"("error":"boom","error_code":"query-failed","error_kind":"query","summary":"1 file",)"
            R"("files":["out/a.csv","out/b.csv"],"schedule":null,"schedule_vars":null,)"
            R"("vars":{"region":"emea"},"timezone":"UTC")" +
                ts,
            R"({"event":"warning","binding":"","message":"after the Binding")" + ts,
        }));
    CapturedConsole quiet(ConsoleLevel::quiet, true);
    ConsoleReporter q(quiet.console);
    q.binding_step(StepLevel::info, "Executed", "q.sql", std::nullopt);
    EXPECT_TRUE(quiet.lines.empty()) << "no step events at quiet";
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-reporter-XXXXXX").string();
        // mkdtemp overwrites the X characters in the buffer it is given, so the pattern has to be
        // a writable string and not a temporary path's text.
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// Returns the whole file, or an empty string if it can't be opened, so a log that was never
// written fails the comparison.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConsoleReporter, EachRunLogHoldsThePreambleAndItsOwnBinding) {
    TempFolder folder;
    CapturedConsole out(ConsoleLevel::quiet, false);
    ConsoleReporter r(out.console);
    // Capture has to be on before the plan is reported, or "Running 2 Bindings" would be missing
    // from the start of both logs. The quiet level doesn't hold back log records.
    capture_run_log(out.console);
    r.report_plan(2);
    r.binding_started("a", std::nullopt);
    r.binding_step(StepLevel::debug, "Rendered", "q.sql", std::nullopt);
    // Opened after the start and one step on purpose: both records were kept and are written to
    // the file ahead of the warning.
    r.open_run_log((folder.path / "a.log").string());
    r.binding_warning("hunter2 is slow");
    r.binding_finished(ended("a", std::nullopt, RunStatus::success, 1s));
    // Comes when `a` has finished and `b` hasn't started, so it belongs to neither log. It doesn't
    // join the preamble either, or b.log would show it.
    print_warning(out.console, LineStyle::blue, "Between", "goes nowhere");
    r.binding_started("b", "x");
    r.open_run_log((folder.path / "b.log").string());
    r.binding_finished(ended("b", "x", RunStatus::cancelled, 1s));
    r.binding_started("c", std::nullopt);
    // The parent folder doesn't exist, so this log can't be opened. The Binding is still finished
    // normally, and the folder must not be created for it.
    r.open_run_log((folder.path / "missing" / "c.log").string());
    r.binding_finished(ended("c", std::nullopt, RunStatus::success, 1s));

    const std::string t = "2026-03-01T06:00:00.123Z ";
    const std::string preamble = t + "INFO  Running 2 Bindings\n";
    EXPECT_EQ(file_text(folder.path / "a.log"),
              preamble + t + "INFO  [a] Started\n" + t + "DEBUG [a] Rendered q.sql\n" + t +
                  "WARN  [a] ***** is slow\n" + t + "INFO  [a] Succeeded in 1.00s 1 file\n");
    EXPECT_EQ(file_text(folder.path / "b.log"),
              preamble + t + "INFO  [b [x]] Started\n" + t + "ERROR [b [x]] Cancelled in 1.00s boom\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "missing"));
}

TEST(ConsoleReporter, ProgressBarOnATerminalFollowsTheRunningBindings) {
    term::testing::PseudoTerminal pty(100);
    CapturedConsole out(ConsoleLevel::info, false);
    // The descriptor has to be in place before report_plan, which is where the bar is set up or
    // left out.
    out.console.state().sinks.stderr_fd = pty.terminal();
    ConsoleReporter r(out.console);
    r.report_plan(2);
    ASSERT_TRUE(out.console.state().progress);
    pty.read_until_contains("] 0/2 ");
    r.set_running("a", true);
    r.set_running("b [x]", true);
    // Setting the same label running a second time lists it twice, in call order: "a, b [x], a".
    r.set_running("a", true);
    // The text read so far still holds 0/2, since a running Binding doesn't move the count.
    EXPECT_NE(pty.read_until_contains("running a, b [x], a").find("0/2"), std::string::npos);
    // Clearing `a` once takes away the entry in front, so the list now begins with `b [x]`.
    r.set_running("a", false);
    pty.read_until_contains("running b [x]");
    // Only the finish moves the count, from 0/2 to 1/2. Its text line goes to the captured sink as
    // usual.
    r.binding_finished(ended("a", std::nullopt, RunStatus::success, 1s));
    pty.read_until_contains("] 1/2 running b [x]");
    EXPECT_EQ(out.lines.back(), " Succeeded  [ 1.00s] a  1 file");
    print_finished(out.console, "run");
    EXPECT_FALSE(out.console.state().progress);
    // The last bytes are a return to the line's start and the sequence that erases the line, so no
    // remains of the bar stay on the screen.
    EXPECT_TRUE(pty.read_for(300ms).ends_with("\r\033[2K"));

    // Standard error that is no terminal gets no bar, and neither does a plan of none.
    CapturedConsole piped(ConsoleLevel::info, false);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The write end of a pipe is a valid descriptor but no terminal.
    piped.console.state().sinks.stderr_fd = fds[1];
    ConsoleReporter p(piped.console);
    p.report_plan(3);
    EXPECT_FALSE(piped.console.state().progress);
    ::close(fds[0]);
    ::close(fds[1]);
    CapturedConsole none(ConsoleLevel::info, false);
    // This one is a real terminal, so only the plan of 0 can explain the absent bar.
    none.console.state().sinks.stderr_fd = pty.terminal();
    ConsoleReporter n(none.console);
    n.report_plan(0);
    EXPECT_FALSE(none.console.state().progress);
    EXPECT_EQ(none.lines, (std::vector<std::string>{"   Running  0 Bindings"}));
}

}  // namespace
}  // namespace kiv
