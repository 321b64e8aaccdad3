#pragma once
// UTC calendar dates and the instant texts that the console and the run settings write.

#include <chrono>
#include <cstdint>
#include <string>

namespace kiv {

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;

    bool operator==(const CivilDate&) const = default;
};

std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

CivilDate utc_date_of(UtcInstant instant);
// "2026-09-01"
std::string date_text(const CivilDate& date);
// "2026-03-01T06:00:00.123Z": exactly three fractional digits.
std::string timestamp_ms(UtcInstant instant);

}  // namespace kiv
