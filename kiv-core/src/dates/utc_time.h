#pragma once
// UTC instants of the system clock, their calendar date and the instant text that the console
// and the run settings write.

#include <chrono>
#include <string>

#include "kiv-core/src/dates/civil.h"

namespace kiv::dates {

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

Ymd utc_date_of(UtcInstant instant);
// "2026-03-01T06:00:00.123Z": exactly three fractional digits.
std::string timestamp_ms(UtcInstant instant);

}  // namespace kiv::dates
