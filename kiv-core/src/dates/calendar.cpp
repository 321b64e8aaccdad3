/*
 * Finds the start of a week and converts between days and week numbers. ISO numbering rests on the
 * Monday of week 1, and US numbering on week_start_date applied to 1 January. Results that need a
 * day outside the range come back empty.
 */
#include "kiv-core/src/dates/calendar.h"

#include <fmt/format.h>

namespace kiv::dates {

std::string calendar_debug_text(const Calendar& cal) {
    return fmt::format("Calendar {{ tz: {}, week_start: {}, numbering: {} }}", cal.tz.name,
                       cal.week_start == WeekStart::Monday ? "Monday" : "Sunday",
                       cal.numbering == WeekNumbering::Iso ? "Iso" : "Us");
}

std::optional<Day> week_start_date(Day day, WeekStart start) {
    const unsigned wd = weekday(day);
    // Days since the week began: a Wednesday (3) goes back 2 to Monday or 3 to Sunday, and a
    // Sunday (7) goes back 6 or 0.
    const unsigned back = start == WeekStart::Monday ? wd - 1 : wd % 7;
    return add_days(day, -static_cast<std::int64_t>(back));
}

namespace {

// The Monday of ISO week 1: the week that holds 4 January.
Day iso_year_first_monday(std::int64_t year) {
    const Day jan4 = days_from_civil(year, 1, 4);
    return jan4 - (weekday(jan4) - 1);
}

}  // namespace

std::optional<Day> iso_week_monday(std::int64_t year, std::int64_t week) {
    if (year < first_year || year > last_year || week < 1 || week > 53) return std::nullopt;
    const Day monday = iso_year_first_monday(year) + (week - 1) * 7;
    // Week 53 exists only if next year's week 1 starts later. For 2024 both fall on 2024-12-30, so
    // there is none; 2020 has one, starting 2020-12-28.
    if (week == 53 && iso_year_first_monday(year + 1) <= monday) return std::nullopt;
    if (!in_range(monday)) return std::nullopt;
    return monday;
}

std::optional<WeekNumber> week_number(Day day, const Calendar& cal) {
    const std::int64_t year = civil_from_days(day).year;
    if (cal.numbering == WeekNumbering::Iso) {
        std::int64_t week_year = year;
        // Days near New Year can belong to a neighbouring week-year: 2021-01-01 precedes
        // 2021-01-04, so it is week 53 of 2020.
        if (day < iso_year_first_monday(year))
            week_year = year - 1;
        else if (day >= iso_year_first_monday(year + 1))
            week_year = year + 1;
        const Day monday = iso_year_first_monday(week_year);
        return WeekNumber{week_year, static_cast<unsigned>((day - monday) / 7 + 1)};
    }
    // US weeks never move to another year: with Monday starts, 2024-12-30 is week 53 of 2024,
    // though ISO makes it week 1 of 2025.
    const auto start = week_start_date(days_from_civil(year, 1, 1), cal.week_start);
    if (!start) return std::nullopt;
    return WeekNumber{year, static_cast<unsigned>((day - *start) / 7 + 1)};
}

}  // namespace kiv::dates
