/*
 * Checks how the outcome of a run becomes a process exit code, how a stop is recorded, and how
 * statements and plugin errors are prepared for display. The exit code weighs the results, a
 * run-level error and the stop reason together, and the stop reason comes first. The display tests
 * register values in the shared secret store and expect the text functions to mask them without
 * being handed the values.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/run/exit_code.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/plugin_error.h"

namespace kiv {
namespace {

BindingResult ended(RunStatus status, std::optional<ErrorCode> code = std::nullopt) {
    BindingResult result;
    result.report = "r";
    result.status = status;
    result.error_code = std::move(code);
    return result;
}

TEST(RunExitCode, Table) {
    const ErrorCode in_progress = DiagnosticCode::run_in_progress;
    const ErrorCode query = DiagnosticCode::query_failed;
    // The two plugin codes differ only in the case of the kind, because only the exact lower-case
    // `refused` counts as a refusal.
    const ErrorCode plugin_refused = plugin_error_code("pg/busy", "refused");
    const ErrorCode plugin_other_case = plugin_error_code("pg/busy", "Refused");
    const ErrorCode no_set_chosen = DiagnosticCode::invalid_selector;
    struct Case {
        const char* name;
        std::vector<BindingResult> results;
        std::optional<std::string> error;
        bool error_is_target = false;
        std::optional<StopReason> stop;
        int expected;
    };
    // A stop decides first: 124 for a time-out, otherwise 128 plus the signal number, 130 for an
    // interrupt and 143 for termination. Next, 2 means nothing was run, either through a run-level
    // error or because every result was refused. A failure gives 1 otherwise, so two refusals
    // beside one success are 1, not 2. An error without a code is an ordinary failure. No results
    // and no error give 0.
    const std::vector<Case> cases = {
        {"nothing ran", {}, {}, false, {}, 0},
        {"all succeeded", {ended(RunStatus::success), ended(RunStatus::success)}, {}, false, {}, 0},
        {"dry runs and checks", {ended(RunStatus::dry_run), ended(RunStatus::checked)}, {}, false, {}, 0},
        {"one failed", {ended(RunStatus::success), ended(RunStatus::error, query)}, {}, false, {}, 1},
        {"all refused",
         {ended(RunStatus::error, in_progress), ended(RunStatus::error, in_progress),
          ended(RunStatus::error, in_progress)},
         {},
         false,
         {},
         2},
        {"refused beside a success",
         {ended(RunStatus::error, in_progress), ended(RunStatus::error, in_progress),
          ended(RunStatus::success)},
         {},
         false,
         {},
         1},
        {"refused beside another failure",
         {ended(RunStatus::error, in_progress), ended(RunStatus::error, query)},
         {},
         false,
         {},
         1},
        {"a failure without a code",
         {ended(RunStatus::error, in_progress), ended(RunStatus::error)},
         {},
         false,
         {},
         1},
        {"a plugin's refused kind", {ended(RunStatus::error, plugin_refused)}, {}, false, {}, 2},
        {"a plugin's kind in another case", {ended(RunStatus::error, plugin_other_case)}, {}, false, {}, 1},
        {"cancelled counts as failed", {ended(RunStatus::cancelled)}, {}, false, {}, 1},
        {"timed out counts as failed", {ended(RunStatus::timed_out)}, {}, false, {}, 1},
        {"a selection error", {}, "selector `x` matches no report", false, {}, 2},
        // A failed Binding like any other, once other Bindings were planned or ran.
        {"a report whose Set can't be chosen",
         {ended(RunStatus::error, no_set_chosen), ended(RunStatus::success)},
         {},
         false,
         {},
         1},
        {"only a report whose Set can't be chosen",
         {ended(RunStatus::error, no_set_chosen)},
         {},
         false,
         {},
         1},
        {"a target error", {}, "nothing was run", true, {}, 2},
        {"a time-out after every success",
         {ended(RunStatus::success)},
         {},
         false,
         StopReason::timed_out,
         124},
        {"Ctrl-C", {ended(RunStatus::error, query)}, {}, false, StopReason::interrupted, 130},
        {"termination beats a run-level error", {}, "x", false, StopReason::terminated, 143},
    };
    for (const Case& c : cases) {
        RunOutcome outcome;
        outcome.results = c.results;
        outcome.error = c.error;
        outcome.error_is_target = c.error_is_target;
        outcome.stopped_by = c.stop;
        EXPECT_EQ(run_exit_code(outcome), c.expected) << c.name;
    }
}

TEST(StopToken, TheFirstStopWinsAcrossThreads) {
    // The outcome depends on how the threads are scheduled, so the race is repeated with a new
    // token each time.
    for (int round = 0; round < 20; ++round) {
        StopToken token;
        EXPECT_FALSE(token.stopped());
        std::vector<StopReason> seen(8);
        {
            // The inner block joins all threads before `seen` and the final reason are read.
            std::vector<std::jthread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&, i] {
                    // The remainder spreads the eight threads over three different reasons, so
                    // they really compete to be first.
                    token.stop(static_cast<StopReason>(i % 3));
                    // The thread's own `stop` has returned by now, so a reason is set and can be
                    // dereferenced. Each thread writes only its own element of a vector that never
                    // grows, so no lock is needed.
                    seen[i] = *token.reason();
                });
        }
        const StopReason first = *token.reason();
        for (StopReason reason : seen) EXPECT_EQ(reason, first);
        StopToken copy = token;
        // Picks a reason that differs from the first one. With an equal reason the check below
        // would pass even if the later stop had replaced it.
        copy.stop(first == StopReason::timed_out ? StopReason::interrupted : StopReason::timed_out);
        EXPECT_EQ(token.reason(), first);
    }
}

TEST(StatementExcerpt, Table) {
    const std::string sixty(60, 'x');
    std::string long_statement;
    for (int i = 0; i < 20; ++i) long_statement += "select   col" + std::to_string(i) + "\n";
    struct Case {
        std::string statement;
        bool secret;
        std::string expected;
    };
    // Runs of whitespace become one space, and the result is cut after 60 characters with an
    // ellipsis added. Exactly 60 stay whole and 61 are cut. In the long statement five pieces of
    // 12 characters fill the 60, so a space stands before the ellipsis. The limit counts
    // characters, not bytes: 59 plus one two-byte `é` still fits. A statement marked secret is
    // replaced whole.
    const std::vector<Case> cases = {
        {"  select 1\n  from t  ", false, "select 1 from t"},
        {sixty, false, sixty},
        {sixty + "y", false, sixty + "…"},
        {long_statement, false, "select col0 select col1 select col2 select col3 select col4 …"},
        {std::string(59, 'x') + "ééé", false, std::string(59, 'x') + "é…"},
        {"select 'anything'", true, "*****"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statement_excerpt(c.statement, c.secret), c.expected) << c.statement;
}

TEST(StatementExcerpt, MasksStoredSecrets) {
    // The statement is not marked secret here, so only the registered value is replaced and the
    // text around it stays.
    secret_store().register_literal_values({"excerpt-pass-9"});
    EXPECT_EQ(statement_excerpt("select * from t where p = 'excerpt-pass-9'", false),
              "select * from t where p = '*****'");
}

TEST(PluginErrorText, MasksSourceFailures) {
    secret_store().register_literal_values({"plugin-pass-7"});
    const PluginError error{plugin_errors::Remote{"kiv-plugin-pg", "login plugin-pass-7 refused", {}, {}}};
    const std::string shown = plugin_error_string(error);
    // Shows that the raw text does contain the password. Without this, the check for its absence
    // below could pass without any masking.
    ASSERT_NE(shown.find("plugin-pass-7"), std::string::npos);
    EXPECT_EQ(plugin_error_text(error, true), source_error_notice);
    EXPECT_EQ(plugin_error_text(error, false).find("plugin-pass-7"), std::string::npos);
    // The switch is global. While it is off, even a source failure is shown in full, and it must
    // be turned on again or later tests in the same process would run without masking.
    set_mask_secrets(false);
    EXPECT_EQ(plugin_error_text(error, true), shown);
    set_mask_secrets(true);
}

}  // namespace
}  // namespace kiv
