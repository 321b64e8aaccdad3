// Expanding timings into instants: local wall-clock firings first, then `except` and `also`,
// then each lands in its zone (gaps skipped forward, repeated hours taken at the earlier
// instant), then the window.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/schedules/expand.h"
#include "kiv-core/src/schedules/localize.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// "2024-03-31T01:00:00Z"
dates::Instant utc(std::string_view text) {
    const auto n = [&](std::size_t pos, std::size_t len) {
        return std::stoll(std::string(text.substr(pos, len)));
    };
    const dates::Day day =
        dates::days_from_civil(n(0, 4), static_cast<unsigned>(n(5, 2)), static_cast<unsigned>(n(8, 2)));
    return dates::Instant{day * 86400 + n(11, 2) * 3600 + n(14, 2) * 60 + n(17, 2), 0};
}

std::vector<dates::Instant> utc_list(std::initializer_list<std::string_view> texts) {
    std::vector<dates::Instant> out;
    for (std::string_view t : texts) out.push_back(utc(t));
    return out;
}

dates::Zone zone(std::string_view name) {
    auto z = dates::parse_timezone(name);
    EXPECT_TRUE(z) << name;
    return z ? *z : dates::utc_zone();
}

base::Result<std::vector<dates::Instant>> expand(const char* timing, std::string_view zone_name,
                                                 std::string_view from, std::string_view to) {
    return expand_one_schedule(Json::parse(timing), zone(zone_name), utc(from), utc(to));
}

std::vector<dates::Instant> firings(const char* timing, std::string_view zone_name, std::string_view from,
                                    std::string_view to) {
    auto result = expand(timing, zone_name, from, to);
    EXPECT_TRUE(result) << timing << ": " << result.error().message;
    return result ? *result : std::vector<dates::Instant>{};
}

TEST(OccurrencesExpand, GapsMoveForwardAndRepeatedHoursTakeTheEarlierInstant) {
    // Berlin skips 02:00 to 03:00 on 31 March 2024 and repeats 02:00 to 03:00 on 27 October.
    EXPECT_EQ(
        firings(R"({"cron": "30 2 * * *"})", "Europe/Berlin", "2024-03-30T00:00:00Z", "2024-04-02T00:00:00Z"),
        utc_list({"2024-03-30T01:30:00Z", "2024-03-31T01:00:00Z", "2024-04-01T00:30:00Z"}));
    EXPECT_EQ(firings(R"({"cron": "15,45 2 * * *"})", "Europe/Berlin", "2024-03-31T00:00:00Z",
                      "2024-03-31T12:00:00Z"),
              utc_list({"2024-03-31T01:00:00Z"}));
    EXPECT_EQ(
        firings(R"({"cron": "30 2 * * *"})", "Europe/Berlin", "2024-10-27T00:00:00Z", "2024-10-28T00:00:00Z"),
        utc_list({"2024-10-27T00:30:00Z"}));
    // Local hours are counted, not elapsed ones: 01:00Z is no firing on the day of the fold, and
    // the skipped 02:00 lands on 03:00 in spring, so that day has 23 firings.
    const auto autumn =
        firings(R"({"cron": "0 * * * *"})", "Europe/Berlin", "2024-10-26T22:00:00Z", "2024-10-27T03:00:00Z");
    EXPECT_EQ(autumn, utc_list({"2024-10-26T22:00:00Z", "2024-10-26T23:00:00Z", "2024-10-27T00:00:00Z",
                                "2024-10-27T02:00:00Z"}));
    EXPECT_EQ(
        firings(R"({"cron": "0 * * * *"})", "Europe/Berlin", "2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z")
            .size(),
        23u);
    // New York: the spring gap and the autumn fold.
    EXPECT_EQ(firings(R"({"cron": "30 2 * * *"})", "America/New_York", "2024-03-10T00:00:00Z",
                      "2024-03-11T00:00:00Z"),
              utc_list({"2024-03-10T07:00:00Z"}));
    EXPECT_EQ(firings(R"({"cron": "30 1 * * *"})", "America/New_York", "2024-11-03T00:00:00Z",
                      "2024-11-04T00:00:00Z"),
              utc_list({"2024-11-03T05:30:00Z"}));
    // Lord Howe moves by half an hour: 02:10 lies in the gap from 02:00 to 02:30.
    EXPECT_EQ(firings(R"({"cron": "10 2 * * *"})", "Australia/Lord_Howe", "2024-10-05T12:00:00Z",
                      "2024-10-06T12:00:00Z"),
              utc_list({"2024-10-05T15:30:00Z"}));
    // Apia skipped 30 December 2011: its 06:00 moves 1,080 minute steps to 31 December 00:00.
    // `except` compares the local dates before the move, so it leaves the moved firing alone.
    const char* apia = R"({"cron": "0 6 * * *"})";
    EXPECT_EQ(firings(apia, "Pacific/Apia", "2011-12-29T00:00:00Z", "2011-12-31T00:00:00Z"),
              utc_list({"2011-12-29T16:00:00Z", "2011-12-30T10:00:00Z", "2011-12-30T16:00:00Z"}));
    EXPECT_EQ(firings(R"({"cron": "0 6 * * *", "except": ["2011-12-31"]})", "Pacific/Apia",
                      "2011-12-29T00:00:00Z", "2011-12-31T00:00:00Z"),
              utc_list({"2011-12-29T16:00:00Z", "2011-12-30T10:00:00Z"}));
}

TEST(OccurrencesExpand, RulesLandInTheirZonesTheSameWay) {
    EXPECT_EQ(firings(R"({"rrule": "FREQ=DAILY;BYHOUR=2;BYMINUTE=30", "starting": "2024-03-01"})",
                      "Europe/Berlin", "2024-03-31T00:00:00Z", "2024-04-01T00:00:00Z"),
              utc_list({"2024-03-31T01:00:00Z"}));
    EXPECT_EQ(firings(R"({"rrule": "FREQ=DAILY", "at": "02:30", "starting": "2024-10-01"})", "Europe/Berlin",
                      "2024-10-27T00:00:00Z", "2024-10-28T00:00:00Z"),
              utc_list({"2024-10-27T00:30:00Z"}));
    EXPECT_EQ(firings(R"({"rrule": "FREQ=WEEKLY;BYDAY=SU;BYHOUR=2;BYMINUTE=30"})", "America/New_York",
                      "2024-03-09T00:00:00Z", "2024-03-11T00:00:00Z"),
              utc_list({"2024-03-10T07:00:00Z"}));
    EXPECT_EQ(firings(R"({"every": {"days": 1}, "starting": "2024-10-01", "at": "02:10"})",
                      "Australia/Lord_Howe", "2024-10-05T12:00:00Z", "2024-10-06T12:00:00Z"),
              utc_list({"2024-10-05T15:30:00Z"}));
    EXPECT_EQ(firings(R"({"rrule": "FREQ=DAILY", "starting": "2011-12-01", "at": "06:00"})", "Pacific/Apia",
                      "2011-12-29T00:00:00Z", "2011-12-31T00:00:00Z"),
              utc_list({"2011-12-29T16:00:00Z", "2011-12-30T10:00:00Z", "2011-12-30T16:00:00Z"}));
}

TEST(OccurrencesExpand, RuleAnchorsUntilAndTheirOwnHours) {
    // A rule that sets its own hour starts at 00:00, so `at` doesn't move it.
    EXPECT_EQ(firings(R"({"rrule": "FREQ=DAILY;BYHOUR=9", "at": "17:00", "starting": "2024-06-01"})", "UTC",
                      "2024-06-01T00:00:00Z", "2024-06-03T00:00:00Z"),
              utc_list({"2024-06-01T09:00:00Z", "2024-06-02T09:00:00Z"}));
    // An UNTIL date takes in its whole day; an UNTIL date-time is the same limit with or without `Z`.
    const auto until = [](const char* rule) {
        return firings(
            (std::string(R"({"rrule": ")") + rule + R"(", "at": "12:00", "starting": "2024-06-01"})").c_str(),
            "UTC", "2024-05-01T00:00:00Z", "2024-07-01T00:00:00Z");
    };
    const auto through_june_3 =
        utc_list({"2024-06-01T12:00:00Z", "2024-06-02T12:00:00Z", "2024-06-03T12:00:00Z"});
    EXPECT_EQ(until("FREQ=DAILY;UNTIL=20240603"), through_june_3);
    EXPECT_EQ(until("FREQ=DAILY;UNTIL=20240603T120000"), through_june_3);
    EXPECT_EQ(until("FREQ=DAILY;UNTIL=20240603T120000Z"), through_june_3);
    EXPECT_EQ(until("FREQ=DAILY;UNTIL=20240603T115959"),
              utc_list({"2024-06-01T12:00:00Z", "2024-06-02T12:00:00Z"}));
    // The prefix is dropped in capitals only.
    const char* from = "2024-06-01T00:00:00Z";
    const char* to = "2024-06-03T00:00:00Z";
    EXPECT_EQ(firings(R"({"rrule": "RRULE:FREQ=DAILY"})", "UTC", from, to),
              firings(R"({"rrule": "FREQ=DAILY"})", "UTC", from, to));
    EXPECT_EQ(expand(R"({"rrule": "rrule:FREQ=DAILY"})", "UTC", from, to).error().message,
              "invalid rrule `rrule:FREQ=DAILY`: unknown rule part `RRULE:FREQ`");
    // `every` is a rule anchored at `starting` and `at`.
    EXPECT_EQ(firings(R"({"every": {"weeks": 2}, "starting": "2024-01-01", "at": "06:30"})", "UTC",
                      "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"),
              utc_list({"2024-01-01T06:30:00Z", "2024-01-15T06:30:00Z", "2024-01-29T06:30:00Z"}));
    EXPECT_EQ(firings(R"({"every": {"months": 1}, "starting": "2024-01-31"})", "UTC", "2024-01-01T00:00:00Z",
                      "2024-09-01T00:00:00Z"),
              utc_list({"2024-01-31T00:00:00Z", "2024-03-31T00:00:00Z", "2024-05-31T00:00:00Z",
                        "2024-07-31T00:00:00Z", "2024-08-31T00:00:00Z"}));
    EXPECT_EQ(firings(R"({"every": {"days": 1, "weeks": 2}, "starting": "2024-01-01"})", "UTC",
                      "2024-01-01T00:00:00Z", "2024-01-03T00:00:00Z"),
              utc_list({"2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z"}));
    EXPECT_TRUE(firings(R"({"every": {"days": 3}, "starting": "2025-01-01"})", "UTC", "2024-01-01T00:00:00Z",
                        "2024-06-01T00:00:00Z")
                    .empty());
}

TEST(OccurrencesExpand, CronDaysExceptAlsoAndTheWindow) {
    const char* from = "2024-01-01T00:00:00Z";
    const char* to = "2024-01-16T00:00:00Z";
    // Either day field, unless one of them begins with `*`.
    EXPECT_EQ(firings(R"({"cron": "0 9 1 * MON"})", "UTC", from, to),
              utc_list({"2024-01-01T09:00:00Z", "2024-01-08T09:00:00Z", "2024-01-15T09:00:00Z"}));
    EXPECT_EQ(firings(R"({"cron": "0 9 */2 * mon"})", "UTC", from, to),
              utc_list({"2024-01-01T09:00:00Z", "2024-01-15T09:00:00Z"}));
    EXPECT_EQ(firings(R"({"cron": "0 6 * * mon"})", "UTC", from, to),
              firings(R"({"cron": "0 6 * * MON"})", "UTC", from, to));
    // A date in both lists fires; `also` adds the timing's time of day.
    EXPECT_EQ(
        firings(
            R"({"cron": "0 6 * * MON", "except": ["2024-01-08", "2024-01-15"], "also": ["2024-01-15", "2024-01-03", "x"]})",
            "Europe/Berlin", from, to),
        utc_list({"2024-01-01T05:00:00Z", "2024-01-03T05:00:00Z", "2024-01-15T05:00:00Z"}));
    // `from` is in the window, `to` is not.
    EXPECT_EQ(firings(R"({"cron": "0 6 * * *"})", "UTC", "2024-01-01T06:00:00Z", "2024-01-03T06:00:00Z"),
              utc_list({"2024-01-01T06:00:00Z", "2024-01-02T06:00:00Z"}));
}

TEST(OccurrencesExpand, EveryMinuteListsFor360DaysAndIsRefusedFor361) {
    const auto listed = expand_one_schedule(Json::parse(R"({"cron": "* * * * *"})"), dates::utc_zone(),
                                            utc("2024-01-01T00:00:00Z"), utc("2024-12-26T00:00:00Z"));
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->size(), 360u * 1440u);
    const auto refused = expand_one_schedule(Json::parse(R"({"cron": "* * * * sun-sat"})"), dates::utc_zone(),
                                             utc("2024-01-01T00:00:00Z"), utc("2024-12-27T00:00:00Z"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "cron `* * * * SUN-SAT` fires too often to list");
}

TEST(OccurrencesExpand, TimingsThatCantBeListed) {
    const char* from = "2024-01-01T00:00:00Z";
    const char* to = "2024-03-01T00:00:00Z";
    const std::vector<std::pair<const char*, std::string>> cases{
        // A named timing that was rejected leaves its schedule with no timing keys: it never fires.
        {R"({})", "a schedule needs one of `cron`, `every` or `rrule`"},
        {R"({"cron": 5, "rrule": null, "every": 5})", "a schedule needs one of `cron`, `every` or `rrule`"},
        {R"({"cron": "@WEEKLY"})", "invalid cron `@WEEKLY`: unknown macro"},
        {R"({"cron": "0 6 * *"})",
         "invalid cron `0 6 * *`: expected 5 fields (minute hour day-of-month month day-of-week), found 4"},
        {R"({"every": {}})", "`every` has no unit"},
        {R"({"every": {"hours": 2}, "starting": "2024-01-01"})", "unknown `every` unit `hours`"},
        {R"({"every": {"days": 2}, "starting": "2024-13-01"})", "`every` needs `starting`"},
        {R"({"every": {"days": 0}, "starting": "2024-01-01"})",
         "invalid rrule `FREQ=DAILY;INTERVAL=0`: `INTERVAL` must be a positive whole number"},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=24"})",
         "invalid rrule `FREQ=DAILY;BYHOUR=24`: `BYHOUR` value `24` is out of range"},
        {R"({"rrule": "FREQ=WEEKLY;BYDAY=1MO"})",
         "can't expand rrule `FREQ=WEEKLY;BYDAY=1MO`: `BYDAY` takes a number before its day only in a "
         "monthly or "
         "yearly rule"},
        {R"({"rrule": "FREQ=MINUTELY"})",
         "rrule `FREQ=MINUTELY` fires more than 65535 times in the window; ask for a shorter one"},
        {R"({"rrule": "FREQ=SECONDLY"})",
         "rrule `FREQ=SECONDLY` fires more than 65535 times in the window; ask for a shorter one"},
        {R"({"cron": "0 */2 * * *", "also": ["2024-01-05"]})",
         "`also` needs a schedule that fires at one time of day"},
    };
    for (const auto& [timing, message] : cases) {
        const auto result = expand(timing, "UTC", from, to);
        ASSERT_FALSE(result) << timing << " fires " << result->size() << " times";
        EXPECT_EQ(result.error().message, message) << timing;
    }
    // A rule that never fires, and one with a COUNT no list reaches, list what they have.
    EXPECT_TRUE(
        firings(R"({"rrule": "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"})", "UTC", from, "2024-12-31T00:00:00Z")
            .empty());
    EXPECT_EQ(
        firings(
            R"({"rrule": "FREQ=DAILY;COUNT=18446744073709551615", "starting": "1990-01-01", "at": "06:00"})",
            "UTC", from, "2024-01-03T00:00:00Z"),
        utc_list({"2024-01-01T06:00:00Z", "2024-01-02T06:00:00Z"}));
}

TEST(OccurrencesExpand, LocalizingAWholeDayGapFallsBackToUtc) {
    // No zone skips a whole day of minute steps, so a fixed-offset zone shows the plain lookup.
    const auto tokyo = zone("Asia/Tokyo");
    EXPECT_EQ(localize_skip_gap(utc("2024-01-01T09:00:00Z").seconds, tokyo), utc("2024-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace kiv
