#pragma once
// strftime-style patterns over our own calendar fields, so that years past 9999 and before 1
// format the same everywhere and an item that asks for a field the value lacks is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/dates/instant.h"

namespace kiv::dates {

struct PatternFields {
    Day day = 0;
    std::optional<ClockTime> time;       // absent for a date
    std::optional<std::int32_t> offset;  // absent for a date
    std::string abbreviation;
    std::optional<std::int64_t> unix_seconds;
};

// Nothing when the pattern holds an unknown item or one that needs a missing field.
std::optional<std::string> format_with_pattern(const PatternFields& fields, std::string_view pattern);

// "%Y-%m-%d"
std::string date_text(Day day);
// The wall clock as "%Y-%m-%d %H:%M:%S", with ".%6f" when there is a fraction of a second.
std::string local_text(const LocalDateTime& local);
// "%Y-%m-%dT%H:%M:%S%:z", with six fraction digits when there is a fraction of a second.
std::string iso_text(const LocalDateTime& local);
// "%H:%M:%S", with ".%6f" when there is a fraction of a second.
std::string clock_text(ClockTime time);

}  // namespace kiv::dates
