/*
 * Validates civil dates and does range-checked arithmetic on day counts. Functions that need a
 * year or month convert the count with civil_from_days, adjust the fields and convert back. Steps
 * that can leave the range return an optional; the start-of-period functions do not, since the
 * range begins on a 1 January.
 */
#include "kiv-core/src/dates/civil.h"

namespace kiv::dates {

bool in_range(Day day) { return day >= first_day && day <= last_day; }

std::optional<Day> make_day(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < first_year || year > last_year) return std::nullopt;
    // The month must be checked before days_in_month is asked about it and before the casts to
    // unsigned.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    if (day > days_in_month(year, static_cast<unsigned>(month))) return std::nullopt;
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// Floor division keeps dates before 1970 right: day -4 gives -1 - (-7) + 1 = 7, a Sunday, where
// truncation would give 0.
unsigned weekday(Day day) {
    // 1970-01-01 was a Thursday (4).
    const std::int64_t w = civil::floor_div(day + 3, 7);
    return static_cast<unsigned>(day + 3 - w * 7) + 1;
}

unsigned day_of_year(Day day) {
    const Ymd ymd = civil_from_days(day);
    return static_cast<unsigned>(day - days_from_civil(ymd.year, 1, 1)) + 1;
}

std::optional<Day> add_months(Day day, std::int64_t months) {
    const Ymd ymd = civil_from_days(day);
    // Any count that moves more years than the range holds cannot land inside it.
    constexpr std::int64_t span = (last_year - first_year + 2) * 12;
    if (months > span || months < -span) return std::nullopt;
    // Months counted from year 0, with January as 0. For 2024-01-31 plus 1 this is 24289, which
    // splits into 2024 and month 2, and the day is cut to 29. Floor division keeps the month in 1
    // to 12 for negative years too.
    const std::int64_t index = ymd.year * 12 + (ymd.month - 1) + months;
    const std::int64_t year = civil::floor_div(index, 12);
    const auto month = static_cast<unsigned>(index - year * 12 + 1);
    if (year < first_year || year > last_year) return std::nullopt;
    const unsigned last = days_in_month(year, month);
    return days_from_civil(year, month, ymd.day < last ? ymd.day : last);
}

std::optional<Day> add_days(Day day, std::int64_t days) {
    constexpr std::int64_t span = last_day - first_day;
    // Bounding the count first keeps the addition below from overflowing for a day in range.
    if (days > span || days < -span) return std::nullopt;
    const Day result = day + days;
    if (!in_range(result)) return std::nullopt;
    return result;
}

Day month_start(Day day) {
    const Ymd ymd = civil_from_days(day);
    return days_from_civil(ymd.year, ymd.month, 1);
}

Day quarter_start(Day day) {
    const Ymd ymd = civil_from_days(day);
    // Integer division drops to the quarter's first month: August gives 7 / 3 * 3 + 1 = 7.
    return days_from_civil(ymd.year, (ymd.month - 1) / 3 * 3 + 1, 1);
}

Day year_start(Day day) {
    const Ymd ymd = civil_from_days(day);
    return days_from_civil(ymd.year, 1, 1);
}

}  // namespace kiv::dates
