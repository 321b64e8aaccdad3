/*
 * Calls the print functions on captured consoles and checks which level shows a line, how JSON
 * events are laid out, where secrets are masked and what the run log keeps. A log record goes to
 * the preamble lines in memory or, while `run_log` holds an open file, to that file. Tests that
 * change the console's state directly do so under the guard from lock(), and release it before
 * they call a print function.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-cli/src/output/masking.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-cli/tests/captured_console.h"
#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testing::CapturedConsole;
using testing::lines_text;

TEST(Console, LevelsDecideWhatIsShown) {
    for (ConsoleLevel level : {ConsoleLevel::quiet, ConsoleLevel::info, ConsoleLevel::debug}) {
        CapturedConsole c(level, false);
        print_warning(c.console, LineStyle::yellow, "Deprecated", "old");
        print_debug(c.console, LineStyle::blue, "Setting", "x = 1");
        print_error(c.console, "broken");
        std::vector<std::string> expected;
        // Verbs are right-aligned in ten columns: "Deprecated" fills them, while "Setting" gets
        // three spaces in front.
        if (level != ConsoleLevel::quiet) expected.push_back("Deprecated  old");
        if (level == ConsoleLevel::debug) expected.push_back("   Setting  x = 1");
        // An error is shown at every level, quiet included.
        expected.push_back("     Error  broken");
        EXPECT_EQ(c.lines, expected);
    }
}

TEST(Console, JsonEventsHaveEventFirstAndTsLast) {
    CapturedConsole c(ConsoleLevel::debug, true);
    print_warning(c.console, LineStyle::green, "Synced", "two");
    // Debug lines have no JSON form, even at debug level, so the four calls here give three
    // events.
    print_debug(c.console, LineStyle::blue, "Setting", "never an event");
    print_error(c.console, "bad");
    // The `debug: ` prefix is taken off, which leaves "x" as the message.
    print_plugin_log(c.console, "pg", "debug: x");
    ASSERT_EQ(c.lines.size(), 3U);
    EXPECT_EQ(c.lines[0],
              R"({"event":"line","verb":"Synced","message":"two","ts":"2026-03-01T06:00:00.123Z"})");
    EXPECT_EQ(c.lines[1], R"({"event":"error","message":"bad","ts":"2026-03-01T06:00:00.123Z"})");
    EXPECT_EQ(c.lines[2],
              R"({"event":"plugin_log","plugin":"pg","message":"x","ts":"2026-03-01T06:00:00.123Z"})");
}

TEST(Console, SecretsAreMaskedInEveryOutput) {
    CapturedConsole text(ConsoleLevel::info, false);
    print_warning(text.console, LineStyle::blue, "Target", "password hunter2");
    Diagnostic d{Severity::error, DiagnosticCode::invalid_field, "value hunter2", std::nullopt, std::nullopt,
                 std::nullopt};
    print_diagnostic(text.console, d);
    CapturedConsole json(ConsoleLevel::info, true);
    print_error(json.console, "hunter2");
    print_run_parameters(json.console, nlohmann::ordered_json{{"vars", {{"pw", "hunter2"}}}});
    print_diagnostic(json.console, d);
    // Each call above carried the secret, so every line must lack the word and also show the
    // asterisks; a line that merely dropped the text would fail.
    for (const auto* lines : {&text.lines, &json.lines}) {
        ASSERT_FALSE(lines->empty());
        for (const auto& line : *lines) {
            EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
            EXPECT_NE(line.find("*****"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(
        json.lines[1],
        R"({"event":"run_parameters","parameters":{"vars":{"pw":"*****"}},"ts":"2026-03-01T06:00:00.123Z"})");
}

TEST(Console, WithoutAMaskerTheSecretStoreMasksKeysToo) {
    ::setenv("KIV_TEST_CONSOLE_SECRET", "store-secret-9", 1);
    // The store is handed the template that names the variable, so the variable has to be set
    // before this call. Its value is then what gets masked.
    register_secret_values(nlohmann::ordered_json("{{ env_var('KIV_TEST_CONSOLE_SECRET') }}"));
    // The last argument leaves the test's own masker unset, so the masking seen here comes from
    // the secret store.
    CapturedConsole c(ConsoleLevel::info, true, false, true);
    print_error(c.console, "bad store-secret-9");
    // The secret is an object key here, and it has to be masked just as a value is.
    print_run_parameters(c.console, nlohmann::ordered_json{{"vars", {{"store-secret-9", "x"}}}});
    EXPECT_EQ(
        lines_text(c.lines),
        R"({"event":"error","message":"bad *****","ts":"2026-03-01T06:00:00.123Z"})"
        "\n"
        R"({"event":"run_parameters","parameters":{"vars":{"*****":"x"}},"ts":"2026-03-01T06:00:00.123Z"})");
}

TEST(Console, RunLogRecordsGoToThePreambleOnlyOnceCaptureIsOn) {
    CapturedConsole c(ConsoleLevel::quiet, false);
    // Printed before capture is on, so it leaves no record; the first one kept is "Installed".
    print_warning(c.console, LineStyle::blue, "Before", "lost");
    capture_run_log(c.console);
    print_warning(c.console, LineStyle::blue, "Installed", "pg hunter2");
    print_debug(c.console, LineStyle::blue, "Setting", "a");
    // In the record each SQL line is indented by four spaces on top of its own: "  from t  "
    // becomes six spaces and "from t". The empty first line stays, while trailing spaces and the
    // last newline go.
    print_sql_statement(c.console, "q.sql:3", "\nselect 1\n  from t  \n");
    {
        // write_log_record works on the state it is passed, so the guard is held around it and
        // around the label that supplies the `[sales [emea]]` part.
        auto guard = c.console.lock();
        c.console.state().binding_label = "sales [emea]";
        write_log_record(c.console.state(), "DEBUG", "inside");
    }
    // Nothing is shown at quiet, though four records were kept, two of them from debug-only calls.
    EXPECT_TRUE(c.lines.empty());
    const auto& records = c.console.state().preamble_lines;
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0], "2026-03-01T06:00:00.123Z INFO  Installed pg *****\n");
    EXPECT_EQ(records[1], "2026-03-01T06:00:00.123Z DEBUG Setting a\n");
    EXPECT_EQ(records[2], "2026-03-01T06:00:00.123Z DEBUG SQL q.sql:3:\n    \n    select 1\n      from t\n");
    EXPECT_EQ(records[3], "2026-03-01T06:00:00.123Z DEBUG [sales [emea]] inside\n");
}

// A SQL record written to the run's log file, a line at a time, is the one kept in memory.
TEST(Console, SqlRecordsInTheRunLogFileAreThoseKeptInMemory) {
    // The process id keeps test processes that run at the same time from sharing a file.
    const auto path =
        std::filesystem::temp_directory_path() / ("kiv-sql-record-" + std::to_string(::getpid()) + ".log");
    // Covers an empty first line, Windows line ends with a blank line and a secret, text without a
    // newline, and an empty statement.
    const std::string statements[] = {"\nselect 1\n  from t  \n", "select 'hunter2'\r\n\r\nfrom x \r\n",
                                      "one", ""};
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        CapturedConsole memory(ConsoleLevel::quiet, false);
        CapturedConsole file(ConsoleLevel::quiet, false);
        // Both consoles get the same label, since the records could not be equal otherwise.
        for (CapturedConsole* c : {&memory, &file}) {
            capture_run_log(c->console);
            auto guard = c->console.lock();
            c->console.state().binding_label = "sales";
        }
        {
            auto guard = file.console.lock();
            // Truncating starts each round with an empty file, and binary mode keeps line ends as
            // written for the exact comparison below.
            file.console.state().run_log.emplace(path, std::ios::binary | std::ios::trunc);
        }
        print_sql_statement(memory.console, "q.sql:3", sql);
        print_sql_statement(file.console, "q.sql:3", sql);
        {
            auto guard = file.console.lock();
            // Destroying the stream flushes and closes the file, which has to happen before it is
            // read back.
            file.console.state().run_log.reset();
        }
        // Checked with ASSERT because the first element is read below.
        ASSERT_EQ(memory.console.state().preamble_lines.size(), 1U);
        std::ifstream written(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, memory.console.state().preamble_lines[0]);
        EXPECT_EQ(text.find("hunter2"), std::string::npos);
    }
    std::filesystem::remove(path);
}

TEST(Console, PluginLogPrefixes) {
    CapturedConsole info(ConsoleLevel::info, false);
    print_plugin_log(info.console, "pg", "info: waiting for a slot");
    print_plugin_log(info.console, "pg", "warning: slow");
    // Prefixes are matched by case, so this counts as a loose line and isn't shown at info: four
    // calls, three lines.
    print_plugin_log(info.console, "pg", "INFO: not a prefix");
    // With no text after the prefix, the line ends right after `[pg]` without a trailing space.
    print_plugin_log(info.console, "pg", "info: ");
    EXPECT_EQ(info.lines, (std::vector<std::string>{"   Waiting  [pg] waiting for a slot",
                                                    "   Warning  [pg] slow", "   Waiting  [pg]"}));
    CapturedConsole debug(ConsoleLevel::debug, false, true);
    // A line without a known prefix is shown at debug, dimmed, under the verb `Plugin`.
    print_plugin_log(debug.console, "pg", "loose line");
    ASSERT_EQ(debug.lines.size(), 1U);
    EXPECT_EQ(debug.lines[0], "\033[1m\033[34m    Plugin\033[0m  \033[2m[pg] loose line\033[0m");
}

TEST(Console, DiagnosticHeadIsColouredBySeverity) {
    CapturedConsole c(ConsoleLevel::quiet, false, true);
    // A warning diagnostic is printed even at quiet. Only the head with its code is coloured, and
    // the message after it stays plain.
    print_diagnostic(c.console, {Severity::warning, DiagnosticCode::unknown_key, "odd", std::nullopt,
                                 std::nullopt, std::nullopt});
    ASSERT_EQ(c.lines.size(), 1U);
    EXPECT_EQ(c.lines[0], "\033[1m\033[33mwarning[unknown-key]\033[0m: odd");
}

TEST(Console, BindingPlanLines) {
    // The console is in JSON mode and quiet, yet the plan is printed as text lines; the JSON form
    // comes from to_json below.
    CapturedConsole c(ConsoleLevel::quiet, true);
    BindingPlan plan;
    plan.report = "sales";
    plan.set = "emea";
    plan.compiled = {"target/compiled/sales/q.sql"};
    plan.target = "prod";
    // `q` uses the plan's own target, prod, so its line leaves the target out; `r` uses dev and
    // names it. Sources are listed only where there are some.
    plan.queries = {{"q", "wh", "duckdb", "prod", {}}, {"r", "wh", "duckdb", "dev", {"a", "b"}}};
    // The boolean at the end of each destination picks the line: `share` has true and is printed
    // as Delivers, `mail` has false and is printed as Keeps.
    plan.outputs = {
        {"main",
         "xlsx",
         "out/s.xlsx",
         {{"share", "smb", "prod", "/x", true}, {"mail", std::nullopt, "dev", std::nullopt, false}}}};
    plan.schedules = {"nightly", "weekly"};
    print_binding_plan(c.console, plan);
    EXPECT_EQ(c.lines, (std::vector<std::string>{
                           "   Binding  sales [emea]",
                           "  Compiled  target/compiled/sales/q.sql",
                           "    Target  prod",
                           "     Query  q on wh (duckdb)",
                           "     Query  r on wh (duckdb), target dev, reads a, b",
                           "    Output  out/s.xlsx (xlsx, output `main`)",
                           "  Delivers  share (smb), target prod \u2192 /x",
                           "     Keeps  mail: `dev` delivers nowhere (`deliver: false`)",
                           " Schedules  nightly, weekly",
                       }));
    const auto json = to_json(plan);
    // The plan's top-level format isn't set here, so this value can only come from its output.
    EXPECT_EQ(json["format"], "xlsx");
    EXPECT_FALSE(json["queries"][0].contains("sources"));
    EXPECT_EQ(json["queries"][1]["sources"].size(), 2U);
    // An empty plan still writes these keys, with null, empty strings or empty lists, so a reader
    // can rely on their presence.
    EXPECT_EQ(
        to_json(BindingPlan{}).dump(),
        R"({"report":"","set":null,"compiled":[],"profile":null,"queries":[],"target":"","format":"","output":"","destinations":[],"outputs":[],"schedules":[]})");
}

TEST(Console, FinishedSummaryAndElapsedTexts) {
    CapturedConsole c(ConsoleLevel::quiet, false);
    {
        auto guard = c.console.lock();
        // The start is moved 75.4 s back, which prints as 1m 15s. Fractions are dropped, so about
        // 0.6 s may pass before the text would change.
        c.console.state().started_at = std::chrono::steady_clock::now() - 75400ms;
        c.console.state().succeeded = 2;
        c.console.state().failed = 1;
    }
    print_finished(c.console, "run");
    ASSERT_EQ(c.lines.size(), 1U);
    EXPECT_EQ(c.lines[0], "  Finished  'run' in 1m 15s \u00B7 2 succeeded, 1 failed");

    EXPECT_EQ(format_elapsed(3141590000ns), "[ 3.14s]");
    EXPECT_EQ(format_elapsed(12s), "[12.00s]");
    // 59.996 s is under a minute, so it keeps the seconds form and rounds to 60.00; the minutes
    // form starts at exactly 60 s.
    EXPECT_EQ(format_elapsed(59996ms), "[60.00s]");
    EXPECT_EQ(format_elapsed(60s), "[1m 00s]");
    // 125.7 s is 2 min 5.7 s, and the minutes form cuts the fraction.
    EXPECT_EQ(format_elapsed(125700ms), "[2m 05s]");
    // There is no hours form: 3725 s is 62 × 60 + 5.
    EXPECT_EQ(format_elapsed(3725s), "[62m 05s]");
}

}  // namespace
}  // namespace kiv
