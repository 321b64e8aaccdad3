/*
 * Converts between dates, day counts and second counts. All of it rests on division that rounds
 * down, so that a moment before 1970 lands in its own day and its seconds within that day stay
 * non-negative.
 */
#include "lib/recur/calendar.h"

namespace recur {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // C++ division truncates towards zero, so an inexact quotient with mixed signs comes out one
    // too high: -1 / 7 gives 0, where the floor is -1.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

Day day_number(const Date& date) { return civil::days_from_civil(date.year, date.month, date.day); }

Date date_of(Day day) { return civil::civil_from_days(day); }

unsigned year_length(std::int64_t year) { return is_leap_year(year) ? 366 : 365; }

unsigned weekday_of(Day day) {
    // 1970-01-01 was a Thursday (3 counted from Monday).
    return static_cast<unsigned>(floor_mod(day + 3, 7));
}

LocalSeconds clamp_local(LocalSeconds t) {
    return t < earliest_local ? earliest_local : t > latest_local ? latest_local : t;
}

LocalSeconds local_seconds(const DateTime& time) {
    return day_number(time.date) * seconds_per_day + time.hour * 3600 + time.minute * 60 + time.second;
}

DateTime date_time_of(LocalSeconds seconds) {
    const Day day = floor_div(seconds, seconds_per_day);
    const auto in_day = static_cast<unsigned>(seconds - day * seconds_per_day);
    return DateTime{date_of(day), in_day / 3600, in_day / 60 % 60, in_day % 60};
}

}  // namespace recur
