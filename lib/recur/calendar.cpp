#include "lib/recur/calendar.h"

namespace recur {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// 400-year eras of 146,097 days, with years counted from March so that the leap day comes last.
Day day_number(const Date& date) {
    const std::int64_t y = date.month <= 2 ? date.year - 1 : date.year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t month_from_march = (date.month + 9) % 12;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

Date date_of(Day day) {
    const std::int64_t z = day + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const auto d = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    return Date{year_of_era + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned month_length(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[month - 1];
}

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
