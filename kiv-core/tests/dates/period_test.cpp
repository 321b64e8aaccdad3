/*
 * Checks how periods are built, by name, from explicit dates or from month, quarter, year and week
 * numbers, and how they move to the next or previous one. Each result is flattened to a first/last
 * text or an error text, so one table can hold successes and refusals alike. Both ends of a period
 * are inclusive. The reference day is passed in, so the outcomes don't depend on the clock.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/dates/period.h"
#include "kiv-core/tests/dates_day.h"

namespace kiv::dates {
namespace {

using kiv::testing::day;

std::string text(const base::Result<Period>& p) {
    return p ? period_text(*p) : "error: " + p.error().message;
}

Calendar calendar(WeekStart start, WeekNumbering numbering = WeekNumbering::Iso) {
    return Calendar{utc_zone(), start, numbering};
}

TEST(DatesPeriod, NamedPeriodsAroundAFriday) {
    const Day friday = day(2024, 3, 15);
    const Calendar monday = calendar(WeekStart::Monday);
    struct Case {
        const char* name;
        std::optional<std::int64_t> n;
        const char* expected;
    };
    // The last_n periods stop before the current unit: seven days before Friday the 15th are the
    // 8th to the 14th, and three months are December to the end of February. Names that take no
    // count ignore it, as today does with -5. Five trillion days pass the check for a positive
    // count and fail only at the date range. Names are matched with their case.
    const Case cases[] = {
        {"today", -5, "2024-03-15/2024-03-15"},
        {"yesterday", {}, "2024-03-14/2024-03-14"},
        {"this_week", {}, "2024-03-11/2024-03-17"},
        {"last_week", {}, "2024-03-04/2024-03-10"},
        {"this_month", {}, "2024-03-01/2024-03-31"},
        {"last_month", {}, "2024-02-01/2024-02-29"},
        {"mtd", {}, "2024-03-01/2024-03-15"},
        {"this_quarter", {}, "2024-01-01/2024-03-31"},
        {"last_quarter", {}, "2023-10-01/2023-12-31"},
        {"qtd", {}, "2024-01-01/2024-03-15"},
        {"this_year", {}, "2024-01-01/2024-12-31"},
        {"last_year", {}, "2023-01-01/2023-12-31"},
        {"ytd", {}, "2024-01-01/2024-03-15"},
        {"last_n_days", 7, "2024-03-08/2024-03-14"},
        {"last_n_months", 3, "2023-12-01/2024-02-29"},
        {"last_n_days", 0,
         "error: period('last_n_days') needs a positive `n`, e.g. period('last_n_days', n=7)"},
        {"last_n_months",
         {},
         "error: period('last_n_months') needs a positive `n`, e.g. period('last_n_months', n=7)"},
        {"last_n_days", 5'000'000'000'000, "error: date out of range"},
        {"This_Week",
         {},
         "error: period('This_Week'): unknown period; use one of today, yesterday, "
         "this_week, last_week, this_month, last_month, mtd, this_quarter, "
         "last_quarter, qtd, this_year, last_year, ytd, last_n_days, last_n_months"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(named_period(c.name, friday, c.n, monday)), c.expected) << c.name;
    EXPECT_EQ(text(named_period("this_week", friday, {}, calendar(WeekStart::Sunday))),
              "2024-03-10/2024-03-16");
    EXPECT_EQ(named_period("mtd", friday, {}, monday)->n, 15);
    const Period months = *named_period("last_n_months", friday, 3, monday);
    // The count is in days, even for a period asked for in months: 31 + 31 + 29 = 91.
    EXPECT_EQ(months.n, 91);
    // Such a period moves by its 91 days and not by three months, so it ends on 30 May rather than
    // at a month's end.
    EXPECT_EQ(text(*shift_period(months, true)), "2024-03-01/2024-05-30");
    EXPECT_EQ(text(named_period("yesterday", first_day, {}, monday)), "error: date out of range");
}

TEST(DatesPeriod, ConstructorsAndShifts) {
    EXPECT_EQ(text(date_range(day(2024, 3, 1), day(2024, 3, 1))), "2024-03-01/2024-03-01");
    EXPECT_EQ(text(date_range(day(2024, 3, 2), day(2024, 3, 1))),
              "error: date_range(2024-03-02, 2024-03-01): the end is before the start");
    EXPECT_EQ(text(month_of(2024, 2)), "2024-02-01/2024-02-29");
    // The refusal names the first day that the month would have had, as the year out of range
    // below does.
    EXPECT_EQ(text(month_of(2024, 13)), "error: 2024-13-01 isn't a date");
    EXPECT_EQ(text(quarter_of(2024, 4)), "2024-10-01/2024-12-31");
    EXPECT_EQ(text(quarter_of(2024, 5)), "error: quarter_of(2024, 5): the quarter must be 1 to 4");
    // Both ends belong to the year, so its length is the difference plus one.
    EXPECT_EQ(year_of(2024)->last - year_of(2024)->first + 1, 366);
    EXPECT_EQ(text(year_of(300000)), "error: 300000-01-01 isn't a date");
    // The last month of the range is valid although the day after it isn't, so its end can't be
    // found by way of the next month's first day.
    EXPECT_EQ(text(month_of(262142, 12)), "+262142-12-01/+262142-12-31");
    const Period january = *month_of(2024, 1);
    // A calendar period moves to its whole neighbour and changes length with it: 31 days of
    // January become 29 of February, and the 366 days of 2024 become the 365 of 2023.
    EXPECT_EQ(text(*shift_period(january, true)), "2024-02-01/2024-02-29");
    EXPECT_EQ(text(*shift_period(*year_of(2024), false)), "2023-01-01/2023-12-31");
    EXPECT_EQ(text(*shift_period(*make_period(PeriodKind::Week, 1, day(2024, 3, 11)), true)),
              "2024-03-18/2024-03-24");
    EXPECT_FALSE(shift_period(*month_of(262142, 12), true));
}

TEST(DatesPeriod, WeekOfUnderBothNumberings) {
    const Calendar us_sunday = calendar(WeekStart::Sunday, WeekNumbering::Us);
    const Calendar us_monday = calendar(WeekStart::Monday, WeekNumbering::Us);
    // The week is given in full, so week 1 of 2000 reaches back into December 1999 for the six
    // days before Saturday, 1 January.
    EXPECT_EQ(text(week_of(2000, 1, us_sunday)), "1999-12-26/2000-01-01");
    EXPECT_EQ(text(week_of(2000, 54, us_sunday)), "2000-12-31/2001-01-06");
    EXPECT_EQ(text(week_of(2000, 55, us_sunday)), "error: week_of(2000, 55): there's no week 55 in 2000");
    EXPECT_EQ(text(week_of(2000, 0, us_sunday)), "error: week_of(2000, 0): there's no week 0 in 2000");
    // With Monday starts, week 2 of 2000 begins on 3 January and week 54 would begin 52 * 7 = 364
    // days later, on day 367 of a year of 366.
    EXPECT_FALSE(week_of(2000, 54, us_monday));
    // Four billion exceeds a signed 32-bit number, and seven times that exceeds an unsigned one,
    // so the week must be refused without being narrowed.
    EXPECT_FALSE(week_of(2000, 4'000'000'000, us_monday));
    EXPECT_EQ(text(week_of(2020, 53, calendar(WeekStart::Monday))), "2020-12-28/2021-01-03");
    // The ISO number stays tied to the same week, but the span follows the calendar's start and so
    // begins one day before Monday, 28 December.
    EXPECT_EQ(text(week_of(2020, 53, calendar(WeekStart::Sunday))), "2020-12-27/2021-01-02");
    EXPECT_EQ(text(week_of(2021, 53, calendar(WeekStart::Monday))),
              "error: week_of(2021, 53): there's no week 53 in 2021");
    EXPECT_EQ(text(week_of(2024, 54, calendar(WeekStart::Monday))),
              "error: week_of(2024, 54): there's no week 54 in 2024");
}

}  // namespace
}  // namespace kiv::dates
