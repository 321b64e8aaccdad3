#pragma once
// UTC instants of the system clock, their calendar date and the instant text that the console
// and the run settings write.

#include <chrono>
#include <string>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/instant.h"

namespace kiv::dates {

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

Ymd utc_date_of(UtcInstant instant);
// The same instant as the template values count it, and a date as a day count.
Instant instant_of(UtcInstant instant);
Day day_of(Ymd date);
// "2026-03-01T06:00:00.123Z": exactly three fractional digits.
std::string timestamp_ms(UtcInstant instant);
// "2026-03-01T06:00:00Z": whole seconds (rounded down), as the run records write instants.
std::string timestamp_seconds(UtcInstant instant);
// "20260301T060000Z": the same in the basic form that run identifiers begin with.
std::string basic_timestamp_seconds(UtcInstant instant);

}  // namespace kiv::dates
