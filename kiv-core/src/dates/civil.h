#pragma once
// Calendar dates as 64-bit day counts from 1970-01-01 in the proleptic Gregorian calendar.
// The supported range (-262143-01-01 to 262142-12-31) is wider than common date libraries',
// so the arithmetic is our own and every step that can leave the range says so.

#include <cstdint>
#include <optional>

#include "lib/civil/date.h"

namespace kiv::dates {

using Day = std::int64_t;
using Ymd = civil::Date;

inline constexpr std::int64_t first_year = -262143;
inline constexpr std::int64_t last_year = 262142;

// Day count of a valid civil date and back (no range check; any 64-bit-safe year works).
using civil::civil_from_days;
using civil::days_from_civil;

inline constexpr Day first_day = -96465292;  // -262143-01-01
inline constexpr Day last_day = 95026236;    // 262142-12-31

bool in_range(Day day);
using civil::days_in_month;
using civil::is_leap_year;

// The date of year, month and day when it exists and lies in the range.
std::optional<Day> make_day(std::int64_t year, std::int64_t month, std::int64_t day);

// 1 for Monday to 7 for Sunday.
unsigned weekday(Day day);
unsigned day_of_year(Day day);

// Moves by n calendar months, keeping the day of the month where the target month has it and
// taking its last day otherwise. Nothing when the result leaves the range, whatever n is.
std::optional<Day> add_months(Day day, std::int64_t months);
std::optional<Day> add_days(Day day, std::int64_t days);

Day month_start(Day day);
Day quarter_start(Day day);
Day year_start(Day day);

}  // namespace kiv::dates
