/*
 * Checks parts that project commands use, without loading a project: findings printed through a
 * ConsoleSessionReport, a PlanCollector that keeps what it is told, and the text made from
 * selection words. The session report writes to the captured console it is built on, so its lines
 * are read from there.
 */
#include <gtest/gtest.h>

#include "kiv-cli/src/args/request_args.h"
#include "kiv-cli/src/commands/plan_collector.h"
#include "kiv-cli/src/output/console_session_report.h"
#include "kiv-cli/tests/captured_console.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/session/project_steps.h"

namespace kiv {
namespace {

using testing::CapturedConsole;

TEST(ReportFindings, PrintsEveryFindingAndTheSummaryOnErrors) {
    Diagnostics warnings;
    push_warning(warnings, DiagnosticCode::unmanaged_report, "reports/peek.sql", std::nullopt,
                 "peek is unmanaged");
    CapturedConsole quiet(ConsoleLevel::info, false);
    ConsoleSessionReport quiet_report(quiet.console);
    // True means the command may go on: a warning is printed but doesn't stop it, and no summary
    // follows.
    EXPECT_TRUE(report_findings(warnings, quiet_report));
    EXPECT_EQ(quiet.lines,
              (std::vector<std::string>{"warning[unmanaged-report]: reports/peek.sql: peek is unmanaged"}));

    // Starts from a copy with the warning in it, so the four lines are one warning, two errors and
    // the summary, which counts only the errors.
    Diagnostics errors = warnings;
    push_error(errors, DiagnosticCode::plugin_not_found, std::nullopt, std::nullopt, "no csv");
    push_error(errors, DiagnosticCode::plugin_not_found, std::nullopt, std::nullopt, "no xlsx");
    CapturedConsole failed(ConsoleLevel::info, false);
    ConsoleSessionReport failed_report(failed.console);
    EXPECT_FALSE(report_findings(errors, failed_report));
    ASSERT_EQ(failed.lines.size(), 4u);
    EXPECT_EQ(failed.lines.back(),
              "     Error  the project has 2 error(s); fix them before running (see `kiv validate`)");
}

TEST(PlanCollector, KeepsTheLastTargetsAndEveryPlan) {
    PlanCollector collector;
    // There is no record until the first report_targets, and the second call replaces the first.
    EXPECT_FALSE(collector.target_record());
    collector.report_targets(RunTargets{"dev", "default", {}});
    collector.report_targets(
        RunTargets{"prod", "--target", {UsedProfile{"connection", "shop", "prod", true}}});
    EXPECT_EQ(collector.target_record()->name, "prod");
    EXPECT_EQ(collector.target_record()->profiles.size(), 1u);

    BindingPlan first{.report = "sales", .set = "eu"};
    BindingPlan second{.report = "stock"};
    collector.report_compiled(first);
    collector.report_compiled(second);
    // A plan reported twice is kept twice, in call order, which gives three entries.
    collector.report_compiled(first);
    ASSERT_EQ(collector.plans().size(), 3u);
    EXPECT_EQ(collector.plans()[1].report, "stock");
    EXPECT_EQ(collector.plans()[2].set, "eu");
    // Asked to choose between `eu` and `us`, the collector takes all Sets.
    EXPECT_TRUE(std::holds_alternative<AllSets>(collector.choose_set("sales", {"eu", "us"})));
    (*collector.plugin_log_sink())("csv", "a line nobody sees");
}

TEST(SelectionText, SelectWordsWinOverPositionalOnes) {
    // No words at all give nullopt and not an empty text, so the caller can tell that nothing was
    // selected.
    EXPECT_EQ(selection_text({}, {}), std::nullopt);
    EXPECT_EQ(selection_text({}, {"a", "tag:b"}), "a tag:b");
    // The positional word is dropped here and not merged with the others.
    EXPECT_EQ(selection_text({"x", "y"}, {"a"}), "x y");
}

}  // namespace
}  // namespace kiv
