#pragma once
// The fixed date and time forms of schedules, read exactly (four-digit years, two-digit fields,
// nothing around them), and the form in which a recurrence rule's start is written.

#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/dates/instant.h"

namespace kiv::dates {

// "%Y-%m-%d": 2024-05-01
std::optional<Day> read_dashed_date(std::string_view text);
// "%H:%M": 06:30, hours 00 to 23
std::optional<ClockTime> read_hour_minute(std::string_view text);
// "%Y%m%dT%H%M%S"
std::string compact_date_time_text(Day day, ClockTime time);

}  // namespace kiv::dates
