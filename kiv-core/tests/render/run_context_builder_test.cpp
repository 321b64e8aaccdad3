/*
 * Checks how a run's context is put together from the project, the origin of the binding and the
 * render request. The time zone is settled from several possible sources, and the run's date
 * depends on it because the date is a local day in that zone. `origin()` supplies a common
 * starting point, and the tests change single fields of it or of the request. An unusable zone
 * comes back as an error result, not as a fallback.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/run_context_builder.h"

namespace kiv {
namespace {

BindingOrigin origin() {
    BindingOrigin o;
    o.report = "sales";
    o.report_timezone = "Europe/Berlin";
    o.set = "north";
    // `plain` has no zone of its own, which lets a test tell a known schedule without a zone from
    // one that sets it.
    o.schedules = {{"nightly", "America/New_York"}, {"plain", std::nullopt}};
    return o;
}

// The first zone present wins, in the order request name, schedule, report, then `UTC`. A schedule
// that is unknown or has no zone is passed over, but a misspelt or wrongly cased zone name stops
// the search with an error.
TEST(RunContextBuilder, TimeZonePrecedence) {
    Project project;
    project.week_start = WeekStart::sunday;
    project.week_numbering = WeekNumbering::us;
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> schedule;
        std::optional<std::string> report_timezone;
        std::string expected;  // the zone, or the error text
    };
    const Case cases[] = {
        {"Asia/Tokyo", "nightly", "Europe/Berlin", "Asia/Tokyo"},
        {std::nullopt, "nightly", "Europe/Berlin", "America/New_York"},
        {std::nullopt, "plain", "Europe/Berlin", "Europe/Berlin"},
        {std::nullopt, "unknown", "Europe/Berlin", "Europe/Berlin"},
        {std::nullopt, std::nullopt, std::nullopt, "UTC"},
        {"Europe/Berlni", std::nullopt, "Europe/Berlin",
         "`Europe/Berlni` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`"},
        {std::nullopt, std::nullopt, "europe/berlin",
         "`europe/berlin` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`"},
    };
    for (const Case& c : cases) {
        BindingOrigin o = origin();
        o.report_timezone = c.report_timezone;
        auto cal = resolve_timezone(project, o, c.name, c.schedule);
        EXPECT_EQ(cal ? cal->tz.name : cal.error().message, c.expected) << c.expected;
        // The week settings come from the project whichever source supplied the zone.
        if (cal) {
            EXPECT_EQ(cal->week_start, dates::WeekStart::Sunday);
            EXPECT_EQ(cal->numbering, dates::WeekNumbering::Us);
        }
    }
}

TEST(RunContextBuilder, RunDateInstantAndLocale) {
    const Project project;
    const dates::Instant fixed{1710460800, 0};  // 2024-03-15T00:00:00Z, still the 14th in New York
    const dates::Instant at{1710543600, 0};     // 2024-03-15T23:00:00Z, the 16th in Berlin
    RenderRequest request;
    request.target = "prod";
    request.schedule = "nightly";

    // Works on a copy, so `request` keeps no scheduled instant for the later part of the test.
    auto scheduled = request;
    scheduled.scheduled_at = at;
    scheduled.timezone = "Europe/Berlin";
    auto context = build_run_context(project, origin(), scheduled, fixed);
    ASSERT_TRUE(context);
    // 23:00 UTC is midnight in Berlin, hence the 16th. The schedule's New York zone would give
    // 19:00 on the 15th, so this also shows the request's zone winning.
    EXPECT_EQ(context->date, *dates::make_day(2024, 3, 16));
    // The scheduled instant replaces the `fixed` one passed in.
    EXPECT_EQ(context->now, at);
    EXPECT_EQ(context->scheduled_at, at);
    EXPECT_EQ(context->report, "sales");
    EXPECT_EQ(context->set, "north");
    EXPECT_EQ(context->target, "prod");
    EXPECT_EQ(context->schedule, "nightly");

    // An explicit run date beats the date worked out from the scheduled instant.
    scheduled.run_date = *dates::make_day(2024, 1, 2);
    EXPECT_EQ(build_run_context(project, origin(), scheduled, fixed)->date, *dates::make_day(2024, 1, 2));

    // Without a scheduled instant the date comes from the clock, not from a fixed now.
    auto plain = build_run_context(project, origin(), request, fixed);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->now, fixed);
    EXPECT_FALSE(plain->scheduled_at);
    EXPECT_EQ(plain->date, local_date_in_zone(plain->calendar.tz, std::nullopt, current_instant()));

    struct LocaleCase {
        std::optional<std::string> tag;
        std::string_view expected;
    };
    // A regional tag is reduced to its language, and an unknown or absent tag falls back to `en`.
    for (const LocaleCase& c :
         {LocaleCase{"de-AT", "de"}, LocaleCase{"xx", "en"}, LocaleCase{std::nullopt, "en"}}) {
        BindingOrigin o = origin();
        o.locale = c.tag;
        EXPECT_EQ(build_run_context(project, o, request, fixed)->locale.tag, c.expected);
    }

    // A zone that can't be resolved fails the whole build, since no local date can be worked out
    // without it.
    request.timezone = "Mars/Olympus";
    EXPECT_FALSE(build_run_context(project, origin(), request, fixed));
}

}  // namespace
}  // namespace kiv
