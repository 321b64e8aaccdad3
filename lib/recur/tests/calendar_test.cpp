/*
 * Checks the calendar arithmetic that the other tests here build their times on. One test walks
 * the days from year 0 to 9999 in both directions, and the other pins a few known dates and the
 * rounding of negative numbers.
 */
#include <gtest/gtest.h>

#include "lib/recur/calendar.h"

namespace recur {
namespace {

TEST(RecurCalendar, DayNumbersRoundTripOverEveryDayOfTheRange) {
    Day day = day_number(Date{0, 1, 1});
    ASSERT_EQ(day * seconds_per_day, earliest_local);
    for (std::int64_t year = 0; year <= 9999; ++year) {
        for (unsigned month = 1; month <= 12; ++month) {
            // The counter runs on across months and years, so a single skipped or doubled day
            // shows at once.
            for (unsigned d = 1; d <= days_in_month(year, month); ++d, ++day) {
                ASSERT_EQ(day_number(Date{year, month, d}), day);
                ASSERT_EQ(date_of(day), (Date{year, month, d}));
            }
        }
    }
    EXPECT_EQ(day * seconds_per_day - 1, latest_local);
}

TEST(RecurCalendar, WeekdaysAndSecondsOfKnownDates) {
    EXPECT_EQ(weekday_of(day_number(Date{1970, 1, 1})), 3u);   // Thursday
    EXPECT_EQ(weekday_of(day_number(Date{2024, 3, 31})), 6u);  // Sunday
    EXPECT_EQ(weekday_of(day_number(Date{0, 1, 1})), 5u);      // Saturday
    const DateTime t{Date{1969, 12, 31}, 23, 59, 30};
    EXPECT_EQ(local_seconds(t), -30);
    EXPECT_EQ(date_time_of(-30), t);
    // Plain C++ division would give 0 and a remainder of -1 here.
    EXPECT_EQ(floor_div(-1, 60), -1);
    EXPECT_EQ(floor_mod(-1, 60), 59);
}

}  // namespace
}  // namespace recur
