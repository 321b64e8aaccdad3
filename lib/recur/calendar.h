#pragma once
// The floating calendar that recurrences are computed in: proleptic Gregorian dates and
// wall-clock times without any zone, so every day has 86,400 seconds. Mapping such a time into
// a zone is the caller's business.

#include <cstdint>

#include "lib/civil/date.h"

namespace recur {

// Days since 1970-01-01.
using Day = std::int64_t;
// Seconds since 1970-01-01T00:00:00 in the floating calendar.
using LocalSeconds = std::int64_t;

inline constexpr std::int64_t seconds_per_day = 86400;

// The years that recurrences are computed in, 0000 to 9999, what four-digit texts hold.
// Searches clamp their bounds to this range, so no arithmetic in them can overflow.
inline constexpr LocalSeconds earliest_local = -719528 * seconds_per_day;    // 0000-01-01T00:00:00
inline constexpr LocalSeconds latest_local = 2932897 * seconds_per_day - 1;  // 9999-12-31T23:59:59
LocalSeconds clamp_local(LocalSeconds t);

using Date = civil::Date;

struct DateTime {
    Date date;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;

    bool operator==(const DateTime&) const = default;
};

// Day number of a valid date; any year whose day count fits in 64 bits works.
Day day_number(const Date& date);
Date date_of(Day day);

using civil::days_in_month;
using civil::is_leap_year;
unsigned year_length(std::int64_t year);

// 0 for Monday to 6 for Sunday, the order of RFC 5545's day codes MO to SU.
unsigned weekday_of(Day day);

LocalSeconds local_seconds(const DateTime& time);
DateTime date_time_of(LocalSeconds seconds);

// Floor division and remainder, for counts before 1970.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

}  // namespace recur
