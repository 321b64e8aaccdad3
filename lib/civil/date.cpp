/*
 * Converts between calendar dates and day counts by way of 400-year eras that start on 1 March of
 * year 0. Both directions use floor_div(), so that years and days before that point land in a
 * negative era with an offset that is still zero or more. 719468 is the number of days from
 * 0000-03-01 to 1970-01-01.
 */
#include "lib/civil/date.h"

namespace civil {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // C++ division truncates towards zero, so an inexact quotient of operands with unlike signs is
    // one too high: -1 / 400 gives 0 and becomes -1.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The era-based conversion: 400-year eras of 146097 days, years counted from March so that
// the leap day comes last.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    // March is 0 and February is 11, which matches the year moved back above for January and
    // February.
    const std::int64_t mp = (month + 9) % 12;
    // The fraction gives the days before month `mp`: 0 for March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. Day 1460, the leap day that ends the fourth
    // year, becomes 1459 and gives year 3; undivided by this step it would give 4.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return Date{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    // The month must be 1 to 12, as it indexes the table unchecked.
    return lengths[month - 1];
}

}  // namespace civil
