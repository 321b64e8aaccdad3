/*
 * Reads and writes dates and times whose fields sit at fixed positions. The readers check length
 * and separators first, then the digits, then the values, and return nothing at the first failure.
 */
#include "kiv-core/src/dates/fixed_forms.h"

#include <fmt/format.h>

#include "lib/text/digits.h"

namespace kiv::dates {

std::optional<Day> read_dashed_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = text::fixed_digits(text, 0, 4);
    const auto month = text::fixed_digits(text, 5, 2);
    const auto day = text::fixed_digits(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    // The digits may still name no real day, such as 2023-02-29; make_day turns that into nothing.
    return make_day(*year, *month, *day);
}

std::optional<ClockTime> read_hour_minute(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const auto hour = text::fixed_digits(text, 0, 2);
    const auto minute = text::fixed_digits(text, 3, 2);
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    return ClockTime{*hour, *minute, 0, 0};
}

// Nanoseconds are dropped and no offset is written: 06:30 on 2024-05-01 becomes 20240501T063000.
std::string compact_date_time_text(Day day, ClockTime time) {
    const Ymd ymd = civil_from_days(day);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", ymd.year, ymd.month, ymd.day, time.hour,
                       time.minute, time.second);
}

}  // namespace kiv::dates
