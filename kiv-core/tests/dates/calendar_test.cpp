/*
 * Exercises the date layer from plain day arithmetic up to zones, parsing and pattern formatting.
 * The instant tests share one path: a text is parsed in a zone to an Instant, perhaps shifted,
 * then turned back into local time by shown and compared as text. A mismatch there can therefore
 * come from the parser, the shift or the formatting. Overflow and range ends are tested through
 * results that must be empty rather than through wrapped values.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/dates/parse.h"
#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/tests/dates_day.h"

namespace kiv::dates {
namespace {

using kiv::testing::day;

// Dereferences the result without a check, so it may only be given names that parse_timezone
// accepts.
Zone zone(const char* name) { return *parse_timezone(name); }

// The offset is part of the text because the wall clock alone can't tell the two passes of a
// repeated hour apart: 02:30 on 2024-10-27 in Paris is either +02:00 or +01:00.
std::string shown(Instant t, const Zone& z) {
    const LocalDateTime local = local_of(t, z);
    return local_text(local) + " " + offset_text(local.offset);
}

TEST(DatesCivil, RoundTripsAndKeepsTheRangeEnds) {
    // The samples take both ends of the range and the days on either side of the count's zero,
    // where a division that rounds towards zero would go wrong for negative days.
    for (Day d : {first_day, Day{-1}, Day{0}, Day{19797}, last_day}) {
        const Ymd ymd = civil_from_days(d);
        EXPECT_EQ(days_from_civil(ymd.year, ymd.month, ymd.day), d);
    }
    // A year as far out as 262142 is written with a plus sign, which 2024 doesn't get.
    EXPECT_EQ(date_text(first_day), "-262143-01-01");
    EXPECT_EQ(date_text(last_day), "+262142-12-31");
    EXPECT_EQ(date_text(day(2024, 1, 31)), "2024-01-31");
    EXPECT_FALSE(make_day(2023, 2, 29));
    EXPECT_FALSE(add_days(last_day, 1));
    EXPECT_FALSE(add_days(first_day, -1));
    // Weekdays run from Monday as 1, so this Sunday is 7 and not 0.
    EXPECT_EQ(weekday(day(2024, 3, 17)), 7u);
    EXPECT_EQ(day_of_year(day(2024, 12, 31)), 366u);
}

TEST(DatesCivil, AddMonthsKeepsTheDayOrTakesTheMonthEnd) {
    struct Case {
        Day from;
        std::int64_t months;
        Day to;
    };
    // When the target month is too short, the day is cut to its last one: 31 January plus 1 gives
    // 29 February in 2024 but 28 in 2023. Adding 12 to 29 February 2024 gives the 28th, while 48
    // reaches the leap year 2028 and keeps the 29th.
    const Case cases[] = {
        {day(2024, 1, 31), 1, day(2024, 2, 29)},  {day(2023, 1, 31), 1, day(2023, 2, 28)},
        {day(2024, 3, 31), -1, day(2024, 2, 29)}, {day(2024, 2, 29), 12, day(2025, 2, 28)},
        {day(2024, 2, 29), 48, day(2028, 2, 29)}, {day(2024, 1, 15), 0, day(2024, 1, 15)},
    };
    for (const Case& c : cases) EXPECT_EQ(add_months(c.from, c.months), c.to) << date_text(c.from);
    EXPECT_FALSE(add_months(day(2024, 1, 1), 5'000'000'000));
    // INT64_MIN has no positive counterpart in 64 bits, so a subtraction done by negating the
    // count would overflow before any range check.
    EXPECT_FALSE(add_months(day(2024, 1, 1), INT64_MIN));
    EXPECT_FALSE(add_days(day(2024, 1, 1), INT64_MAX));
}

TEST(DatesCalendar, WeekNumbersUnderBothNumberings) {
    Calendar us_sunday{utc_zone(), WeekStart::Sunday, WeekNumbering::Us};
    // Under the US numbering week 1 holds 1 January, however short it is. That day was a Saturday
    // in 2000, so with Sunday starts week 2 begins on 2 January and week 54 on day 2 + 52 * 7 =
    // 366, which is 31 December.
    EXPECT_EQ(week_number(day(2000, 12, 31), us_sunday)->week, 54u);
    EXPECT_EQ(week_number(day(2000, 12, 31), us_sunday)->week_year, 2000);
    EXPECT_EQ(week_number(day(2000, 1, 1), us_sunday)->week, 1u);
    // ISO numbers come out the same whichever weekday the calendar starts on: 3 January 2021 is
    // the Sunday that closes week 53 of 2020.
    for (WeekStart start : {WeekStart::Monday, WeekStart::Sunday}) {
        Calendar iso{utc_zone(), start, WeekNumbering::Iso};
        EXPECT_EQ(week_number(day(2021, 1, 3), iso)->week, 53u);
        EXPECT_EQ(week_number(day(2021, 1, 3), iso)->week_year, 2020);
    }
    EXPECT_EQ(week_start_date(day(2024, 3, 15), WeekStart::Monday), day(2024, 3, 11));
    EXPECT_EQ(week_start_date(day(2024, 3, 15), WeekStart::Sunday), day(2024, 3, 10));
    // A week start before first_day can't be represented, so a value is allowed only if first_day
    // is itself a Monday. Written this way, the check holds without knowing its weekday.
    EXPECT_FALSE(week_start_date(first_day, WeekStart::Monday).has_value() && weekday(first_day) != 1);
    EXPECT_EQ(calendar_debug_text(Calendar{zone("Europe/Paris"), WeekStart::Monday, WeekNumbering::Iso}),
              "Calendar { tz: Europe/Paris, week_start: Monday, numbering: Iso }");
}

TEST(DatesZone, NamesAreMatchedExactly) {
    EXPECT_TRUE(parse_timezone("UTC"));
    EXPECT_TRUE(parse_timezone("Australia/Sydney"));
    EXPECT_TRUE(parse_timezone("Asia/Calcutta"));  // a link, to Asia/Kolkata
    const char* message = "`utc` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`";
    EXPECT_EQ(parse_timezone("utc").error().message, message);
    for (const char* bad : {" UTC", "Europe/Pariss", "../../etc/passwd", "europe/paris", ""}) {
        EXPECT_FALSE(parse_timezone(bad)) << bad;
    }
}

TEST(DatesInstant, StartAndEndOfDayStepOverGaps) {
    const Zone paris = zone("Europe/Paris");
    EXPECT_EQ(shown(*start_of_day(day(2024, 3, 15), paris), paris), "2024-03-15 00:00:00 +01:00");
    // The end of a day is its last microsecond, not the next midnight, so it still belongs to the
    // day.
    EXPECT_EQ(shown(*end_of_day(day(2024, 3, 15), paris), paris), "2024-03-15 23:59:59.999999 +01:00");
    // Clocks in Sao Paulo jumped from 00:00 to 01:00 on 2018-11-04.
    const Zone sao_paulo = zone("America/Sao_Paulo");
    // Midnight doesn't exist on this day, so the day starts at 01:00 -02:00. That is 03:00 UTC,
    // one microsecond after the end of 3 November checked below.
    EXPECT_EQ(shown(*start_of_day(day(2018, 11, 4), sao_paulo), sao_paulo), "2018-11-04 01:00:00 -02:00");
    EXPECT_EQ(shown(*end_of_day(day(2018, 11, 3), sao_paulo), sao_paulo),
              "2018-11-03 23:59:59.999999 -03:00");
}

TEST(DatesParse, DateTextFormsInOrder) {
    // Only the leading date counts and no zone conversion takes place: 23:30 at -05:00 is already
    // the 16th in UTC, yet the result is the 15th.
    for (const char* text :
         {"2024-03-15", "  2024-03-15\t", "20240315", "2024-03-15T23:30:00-05:00", "2024-03-15 and more"}) {
        EXPECT_EQ(parse_date_string(text), day(2024, 3, 15)) << text;
    }
    // The last text ends in a two-byte character whose first byte is the tenth of the text, so
    // taking ten bytes as the date would split it.
    for (const char* text : {"2024-02-30", "2024/03/15", "", "2024-03-1\xC3\xA9"}) {
        EXPECT_FALSE(parse_date_string(text)) << text;
    }
}

TEST(DatesParse, DateTimeTextsWithOffsetsGapsAndFolds) {
    const Zone paris = zone("Europe/Paris");
    struct Case {
        const char* text;
        const char* shown;  // nullptr: the text is refused
    };
    // A text with an offset is converted to Paris time, one without is read as the Paris wall
    // clock. The repeated 02:30 in October resolves to its earlier pass, +02:00, while the skipped
    // 02:30 in March is refused. The compact form that parse_date_string takes isn't accepted
    // here.
    const Case cases[] = {
        {"2024-01-15 10:00:00+00:00", "2024-01-15 11:00:00 +01:00"},
        {"2024-01-15T10:00:00Z", "2024-01-15 11:00:00 +01:00"},
        {"2024-01-15 10:00+00:00", "2024-01-15 11:00:00 +01:00"},
        {"2024-03-15T10:00:00.25", "2024-03-15 10:00:00.250000 +01:00"},
        {"2024-03-15 10:00", "2024-03-15 10:00:00 +01:00"},
        {"2024-10-27 02:30", "2024-10-27 02:30:00 +02:00"},
        {"2024-03-31", "2024-03-31 00:00:00 +01:00"},
        {"2024-03-31 02:30", nullptr},
        {"20240315", nullptr},
        {"2024-03-15 later", nullptr},
        {"2024-01-15T10:00+01:00", nullptr},
    };
    for (const Case& c : cases) {
        const auto t = parse_datetime_string(c.text, paris);
        if (!c.shown) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(shown(*t, paris), c.shown) << c.text;
    }
}

TEST(DatesInstant, CalendarShiftsKeepTheWallClockElapsedTimeDoesNot) {
    const Zone paris = zone("Europe/Paris");
    struct Case {
        const char* from;
        Shift shift;
        const char* to;
    };
    // Days move the wall clock and hours move elapsed time, so across the March change 24 hours
    // give 13:00 and one day gives 12:00. A skipped time is moved on in the direction of the
    // shift: 02:30 becomes 03:30 going forward and 01:30 going back. A repeated time resolves to
    // the pass nearer the start, +02:00 from the 26th and +01:00 from the 28th.
    const Case cases[] = {
        {"2024-03-30 02:30:00+01:00", {.days = 1}, "2024-03-31 03:30:00 +02:00"},
        {"2024-04-01 02:30:00+02:00", {.days = -1}, "2024-03-31 01:30:00 +01:00"},
        {"2024-10-26 02:30:00+02:00", {.days = 1}, "2024-10-27 02:30:00 +02:00"},
        {"2024-10-28 02:30:00+01:00", {.days = -1}, "2024-10-27 02:30:00 +01:00"},
        {"2024-03-30 12:00:00+01:00", {.hours = 24}, "2024-03-31 13:00:00 +02:00"},
        {"2024-03-30 12:00:00+01:00", {.days = 1}, "2024-03-31 12:00:00 +02:00"},
        {"2024-01-31 12:00:00+01:00", {.months = 1, .days = 1}, "2024-03-01 12:00:00 +01:00"},
    };
    for (const Case& c : cases) {
        const auto t = shift_instant(*parse_datetime_string(c.from, paris), paris, c.shift);
        ASSERT_TRUE(t) << c.from;
        EXPECT_EQ(shown(*t, paris), c.to) << c.from;
    }
    const Instant now = *parse_datetime_string("2024-01-15 10:00:00+00:00", paris);
    EXPECT_FALSE(shift_instant(now, paris, {.months = 5'000'000'000}));
    // So many hours no longer fit in 64 bits once turned into seconds, so the refusal has to come
    // before a plain multiplication.
    EXPECT_FALSE(shift_instant(now, paris, {.hours = INT64_MAX}));
}

TEST(DatesPattern, FormatsDatesAndRefusesMissingFields) {
    // Only the day is filled in; a pattern that asks for one of the empty fields must fail as a
    // whole instead of leaving a blank.
    PatternFields date_only{day(2024, 3, 15), {}, {}, {}, {}};
    EXPECT_EQ(format_with_pattern(date_only, "%d.%m.%Y"), "15.03.2024");
    // The day of the year is padded to three digits: 31 + 29 + 15 = 75 is written 075.
    EXPECT_EQ(format_with_pattern(date_only, "%A %e %B %j %V %G"), "Friday 15 March 075 11 2024");
    EXPECT_FALSE(format_with_pattern(date_only, "%H"));
    EXPECT_FALSE(format_with_pattern(date_only, "%z"));
    EXPECT_FALSE(format_with_pattern(date_only, "%Q"));
    EXPECT_FALSE(format_with_pattern(date_only, "100%"));

    const Zone paris = zone("Europe/Paris");
    const LocalDateTime local =
        local_of(*parse_datetime_string("2024-03-15 10:00:00.25+01:00", paris), paris);
    PatternFields full{local.day, local.time, local.offset, local.abbreviation, {}};
    // %.3f brings its own decimal point, so none stands before it in the pattern, whereas %6f
    // below writes bare digits.
    EXPECT_EQ(format_with_pattern(full, "%H:%M:%S%.3f %:z %z %Z"), "10:00:00.250 +01:00 +0100 CET");
    EXPECT_EQ(format_with_pattern(full, "%I %p %6f %.f"), "10 AM 250000 .250");
    EXPECT_EQ(iso_text(local), "2024-03-15T10:00:00.250000+01:00");
    EXPECT_EQ(local_text(local), "2024-03-15 10:00:00.250000");
    EXPECT_EQ(offset_text(-3 * 3600), "-03:00");
    EXPECT_EQ(offset_text(5 * 3600 + 30 * 60), "+05:30");
    // 968 seconds are 0 hours, 16 minutes and 8 seconds. The sign can't be carried by a zero hour,
    // so it has to be written separately.
    EXPECT_EQ(offset_text(-(16 * 60 + 8)), "-00:16:08");
}

}  // namespace
}  // namespace kiv::dates
