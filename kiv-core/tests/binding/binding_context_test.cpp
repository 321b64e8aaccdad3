/*
 * Builds a binding context for a table of requests and checks the zone, run date, `now`, run id
 * and schedule it settles on. The request's clock is fixed at an instant whose calendar day
 * differs between the zones used, so a wrong zone can show up as a wrong date. Each row gets a
 * fresh project, report and request, while the list of schedules is shared and has to outlive the
 * contexts, which point into it.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/binding/binding_context.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::sys_days;
using std::chrono::year;

// 2026-05-01T23:30:00.25Z: already 2 May in Tokyo, still 1 May in New York.
const dates::UtcInstant late_on_the_first =
    dates::UtcInstant(sys_days(year(2026) / 5 / 1) + hours(23) + minutes(30)) +
    std::chrono::milliseconds(250);

// The optional fields go into the request as they are, empty meaning not given; `zone` and `date`
// are the expected results.
struct ContextCase {
    const char* what;
    std::optional<std::string> timezone;  // --timezone
    std::optional<std::string> schedule;
    std::optional<dates::UtcInstant> scheduled_at;
    std::optional<dates::Ymd> run_date;
    std::string zone;
    std::string date;
    const char* schedule_declared;  // the declared schedule the context points at, if any
};

// The Binding's start, run id, zone, run date and `now` are settled together, from one reading
// of the request's clock, in the zone its report, schedule or --timezone gives.
TEST(BindingContext, SettlesItsStartZoneAndRunDateOnce) {
    // Neither zone is the report's `Asia/Tokyo`, so a zone taken from a schedule can be told from
    // the report's.
    const std::vector<ScheduleDecl> schedules = {
        ScheduleDecl{"morning", Json{{"shift", "early"}}, "America/New_York"},
        ScheduleDecl{"nightly", Json{{"shift", "late"}}, "Pacific/Kiritimati"}};
    // 2026-05-01T12:00:00Z is already 2 May on Kiritimati (UTC+14).
    const dates::UtcInstant noon = dates::UtcInstant(sys_days(year(2026) / 5 / 1) + hours(12));
    // Far from the clock's day, so this date can only have come from the request.
    const dates::Ymd sept_first{2026, 9, 1};
    // The clock's 23:30 UTC is 08:30 on 2 May in Tokyo and 19:30 on 1 May in New York. In the
    // `nightly` row both noon and the clock's time fall on 2 May, so there the check of `now` is
    // what tells the two instants apart.
    const ContextCase cases[] = {
        {"the report's zone", {}, {}, {}, {}, "Asia/Tokyo", "2026-05-02", nullptr},
        {"--timezone", "America/New_York", {}, {}, {}, "America/New_York", "2026-05-01", nullptr},
        {"a schedule", {}, "nightly", noon, {}, "Pacific/Kiritimati", "2026-05-02", "nightly"},
        {"an undeclared schedule", {}, "weekly", {}, {}, "Asia/Tokyo", "2026-05-02", nullptr},
        {"a run date", {}, "morning", {}, sept_first, "America/New_York", "2026-09-01", "morning"},
    };
    for (const ContextCase& test : cases) {
        SCOPED_TRACE(test.what);
        Project project;
        project.target.name = "dev";
        Report report;
        report.name = "sales";
        report.timezone = "Asia/Tokyo";
        PlannedBinding binding{.report = &report};
        binding.set.vars = Json{{"region", "eu"}};
        RunRequest request;
        request.timezone = test.timezone;
        request.schedule = test.schedule;
        request.scheduled_at = test.scheduled_at;
        request.run_date = test.run_date;
        int readings = 0;
        request.clock = [&] {
            ++readings;
            return std::chrono::system_clock::time_point(late_on_the_first);
        };

        const BindingContext context =
            make_binding_context(project, report, binding, request, RunEventSink{}, RunShared{"/t", nullptr},
                                 declared_schedule(schedules, request.schedule));
        // A second reading could fall on the other side of midnight and leave the start and the
        // run date in disagreement.
        EXPECT_EQ(readings, 1);
        EXPECT_FALSE(context.setup_error);
        EXPECT_EQ(context.started_at, late_on_the_first);
        // The id begins with the start in UTC, cut to whole seconds, so the quarter second is
        // gone. What follows the hyphen is left open, which is why the folder is compared using
        // the id itself.
        EXPECT_TRUE(context.run_id.starts_with("20260501T233000Z-")) << context.run_id;
        EXPECT_EQ(context.run_folder, "/t/run/sales/default/runs/" + context.run_id);
        EXPECT_EQ(context.run.calendar.tz.name, test.zone);
        EXPECT_EQ(run_date_text(context), test.date);
        // `now` follows the scheduled instant when there is one, while `started_at` above stays at
        // the clock's reading.
        EXPECT_EQ(context.run.now, dates::instant_of(test.scheduled_at.value_or(late_on_the_first)));
        EXPECT_EQ(context.run.target, "dev");
        if (test.schedule_declared) {
            // Stops the test on null, before the next line dereferences the pointer.
            ASSERT_NE(context.schedule, nullptr);
            EXPECT_EQ(context.schedule->name, test.schedule_declared);
            EXPECT_GE(context.schedule, schedules.data());  // the declaration itself, not a copy
            EXPECT_LT(context.schedule, schedules.data() + schedules.size());
        } else {
            EXPECT_EQ(context.schedule, nullptr);
        }
    }
}

}  // namespace
}  // namespace kiv
