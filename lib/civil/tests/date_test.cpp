/*
 * Tests the day-count conversions in both directions, first on fixed dates and then against the
 * calendar of <chrono>. Leap years and month lengths are compared with the same reference.
 */
#include "lib/civil/date.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(CivilDate, FixedPoints) {
    struct Case {
        civil::Date date;
        std::int64_t days;
    };
    // The cases stand on both sides of the epoch, of a leap day and of the start of the
    // March-based count. The years -262143 and 262142 lie outside the range of std::chrono::year,
    // so the comparison below can't reach them.
    const Case cases[] = {
        {{1970, 1, 1}, 0},       {{1969, 12, 31}, -1},         {{2000, 2, 29}, 11016},
        {{2000, 3, 1}, 11017},   {{1900, 3, 1}, -25508},       {{0, 3, 1}, -719468},
        {{-1, 12, 31}, -719529}, {{-262143, 1, 1}, -96465292}, {{262142, 12, 31}, 95026236},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(civil::days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
        EXPECT_EQ(civil::civil_from_days(c.days), c.date) << c.days;
    }
}

// The standard library's calendar is the reference across its whole range of years.
TEST(CivilDate, AgreesWithTheStandardCalendar) {
    using namespace std::chrono;
    const auto first = sys_days(year::min() / January / 1).time_since_epoch().count();
    const auto last = sys_days(year::max() / December / 31).time_since_epoch().count();
    // An era of 146097 days leaves 2 when divided by 5, so the sampled days shift from one era to
    // the next, and five eras together visit each day of the cycle.
    for (std::int64_t d = first; d <= last; d += 5) {
        const year_month_day ymd{sys_days(days(d))};
        const civil::Date expected{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                   static_cast<unsigned>(ymd.day())};
        // ASSERT stops at the first mismatch, where EXPECT could print millions of failures.
        ASSERT_EQ(civil::civil_from_days(d), expected) << d;
        ASSERT_EQ(civil::days_from_civil(expected.year, expected.month, expected.day), d);
    }
}

// Leap years and month lengths, checked against the standard calendar's last day of each month.
TEST(CivilDate, MonthLengthsAgreeWithTheStandardCalendar) {
    using namespace std::chrono;
    // The range holds centuries that are leap years, such as 2000, and ones that are not, such as
    // 1900, as well as years before 0.
    for (int y = -2000; y <= 2400; ++y) {
        EXPECT_EQ(civil::is_leap_year(y), year{y}.is_leap()) << y;
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month_day_last last{year{y} / month{m} / std::chrono::last};
            ASSERT_EQ(civil::days_in_month(y, m), static_cast<unsigned>(last.day())) << y << "-" << m;
        }
    }
}

}  // namespace
