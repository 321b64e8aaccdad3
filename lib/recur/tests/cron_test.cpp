/*
 * Tests the cron side: compile_cron turns five fields into bit sets or an error message, and
 * next_cron_time searches those sets for the first firing in a window. Most cases compile a text
 * and then compare either the bits or the firings with values worked out by hand. The firings
 * helper joins the two steps by searching again from just after each hit.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/recur/cron.h"
#include "lib/recur/tests/local_time.h"

namespace recur {
namespace {

using tests::at;

// Collects the firings from `from` to `until`, both ends included. A text that doesn't compile
// fails the test but doesn't stop it, so the loop condition keeps the empty result from being
// used.
std::vector<LocalSeconds> firings(std::string_view text, CronDays days, LocalSeconds from,
                                  LocalSeconds until) {
    const auto cron = compile_cron(text, days);
    EXPECT_TRUE(cron) << text;
    std::vector<LocalSeconds> out;
    while (cron) {
        const auto next = next_cron_time(*cron, from, until);
        if (!next) break;
        out.push_back(*next);
        // The search may return its own starting second, so without the extra second the loop
        // would find the same firing for ever.
        from = *next + 1;
    }
    return out;
}

TEST(RecurCron, CompileErrorsNameTheFieldAndTheFault) {
    // Each message quotes the whole field and then the faulty piece. `FRI-MON` is backwards
    // because Friday is 5 and Monday 1, and an eleven-digit number is an invalid value where a
    // plain 8 is merely outside the range.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"* * * *", "expected 5 fields, found 4"},
        {"* * * * * *", "expected 5 fields, found 6"},
        {"60 * * * *", "minute field `60` has `60` outside 0-59"},
        {"* 24 * * *", "hour field `24` has `24` outside 0-23"},
        {"* * 0 * *", "day-of-month field `0` has `0` outside 1-31"},
        {"* * * 13 *", "month field `13` has `13` outside 1-12"},
        {"* * * * 8", "day-of-week field `8` has `8` outside 0-7"},
        {"*/0 * * * *", "minute field `*/0` has an invalid step `0`"},
        {"1,,2 * * * *", "minute field `1,,2` has an invalid value ``"},
        {"* * * * FRI-MON", "day-of-week field `FRI-MON` has a backwards range `FRI-MON`"},
        {"* * * * L", "day-of-week field `L` has an invalid value `L`"},
        {"* * * * 99999999999", "day-of-week field `99999999999` has an invalid value `99999999999`"},
    };
    for (const auto& [text, message] : cases) {
        const auto cron = compile_cron(text, CronDays::MatchBoth);
        ASSERT_FALSE(cron) << text;
        EXPECT_EQ(cron.error().message, message);
    }
}

TEST(RecurCron, FieldsReadListsRangesStepsAndNames) {
    const auto cron = compile_cron("5/15 9-17/4 1,15 jan-Mar SUN,7,sat", CronDays::MatchBoth);
    ASSERT_TRUE(cron) << cron.error().message;
    // A start with a step but no end runs to the top of the field: 5, 20, 35, 50.
    EXPECT_EQ(cron->minutes.to_ullong(), (1ull << 5) | (1ull << 20) | (1ull << 35) | (1ull << 50));
    EXPECT_EQ(cron->hours.to_ullong(), (1ull << 9) | (1ull << 13) | (1ull << 17));
    EXPECT_EQ(cron->month_days.to_ullong(), (1ull << 1) | (1ull << 15));
    EXPECT_EQ(cron->months.to_ullong(), 0b1110ull);
    // Sunday is bit 0 here, whether written `SUN` or `7`, and Saturday is bit 6. The calendar's
    // weekday_of counts from Monday instead.
    EXPECT_EQ(cron->weekdays.to_ullong(), (1ull << 0) | (1ull << 6));
}

TEST(RecurCron, DayFieldsMatchBothOrEither) {
    // 2024-01-01 is a Monday; 2024-04-01 too.
    const LocalSeconds from = at(2024, 1, 1), until = at(2024, 4, 30);
    EXPECT_EQ(firings("0 9 1 * MON", CronDays::MatchBoth, from, until),
              (std::vector{at(2024, 1, 1, 9), at(2024, 4, 1, 9)}));
    // The 1st of February is a Thursday and comes in through the day of the month alone. The 1st
    // of January satisfies both fields yet appears once.
    const auto either = firings("0 9 1 * MON", CronDays::MatchEither, from, at(2024, 2, 6));
    EXPECT_EQ(either,
              (std::vector{at(2024, 1, 1, 9), at(2024, 1, 8, 9), at(2024, 1, 15, 9), at(2024, 1, 22, 9),
                           at(2024, 1, 29, 9), at(2024, 2, 1, 9), at(2024, 2, 5, 9)}));
}

TEST(RecurCron, MonthEndsLeapDaysAndDaysThatNeverCome) {
    EXPECT_EQ(firings("0 0 29 2 *", CronDays::MatchBoth, at(2021, 1, 1), at(2029, 1, 1)),
              (std::vector{at(2024, 2, 29), at(2028, 2, 29)}));
    // The 1st of March follows the 21st of February when the list holds the 31st.
    EXPECT_EQ(firings("0 0 1-31/10 * *", CronDays::MatchBoth, at(2024, 2, 20), at(2024, 3, 12)),
              (std::vector{at(2024, 2, 21), at(2024, 3, 1), at(2024, 3, 11)}));
    // The 30th of February is searched for one turn of the calendar at most, however far the end.
    const auto never = compile_cron("0 0 30 2 *", CronDays::MatchBoth);
    // The text compiles because 30 and 2 each fit their own field; only the search finds that they
    // never meet.
    ASSERT_TRUE(never);
    EXPECT_FALSE(next_cron_time(*never, earliest_local, latest_local));
}

TEST(RecurCron, SearchStartsAtTheFirstWholeMinuteAndStopsAtTheEnd) {
    const auto every = compile_cron("* * * * *", CronDays::MatchBoth);
    ASSERT_TRUE(every);
    EXPECT_EQ(next_cron_time(*every, at(2024, 1, 1, 6, 30), latest_local), at(2024, 1, 1, 6, 30));
    EXPECT_EQ(next_cron_time(*every, at(2024, 1, 1, 6, 30, 1), latest_local), at(2024, 1, 1, 6, 31));
    EXPECT_EQ(next_cron_time(*every, at(2024, 1, 1, 6, 30, 1), at(2024, 1, 1, 6, 31)), at(2024, 1, 1, 6, 31));
    // No whole minute lies between 06:30:01 and 06:30:59.
    EXPECT_FALSE(next_cron_time(*every, at(2024, 1, 1, 6, 30, 1), at(2024, 1, 1, 6, 30, 59)));
    // The last second of the calendar is 23:59:59, so the next whole minute would fall in year
    // 10000, and a later `until` doesn't help.
    EXPECT_FALSE(next_cron_time(*every, latest_local, INT64_MAX));
    // A start before the calendar is moved up to its first second.
    EXPECT_EQ(next_cron_time(*every, INT64_MIN, INT64_MAX), earliest_local);
}

}  // namespace
}  // namespace recur
