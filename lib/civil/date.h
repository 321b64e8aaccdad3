#pragma once
// Dates of the proleptic Gregorian calendar as day counts from 1970-01-01, in both directions,
// and the lengths of its years and months.
// Exact for every date whose day count fits comfortably in 64 bits; range checks are the
// caller's.

#include <cstdint>

namespace civil {

struct Date {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1 to 12
    unsigned day = 1;    // 1 to the month's length

    bool operator==(const Date&) const = default;
};

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
Date civil_from_days(std::int64_t days);

bool is_leap_year(std::int64_t year);
unsigned days_in_month(std::int64_t year, unsigned month);

// The quotient rounded towards negative infinity, for counts before 1970.
std::int64_t floor_div(std::int64_t a, std::int64_t b);

}  // namespace civil
