#include "kiv-core/src/dates/fixed_forms.h"

#include <fmt/format.h>

namespace kiv::dates {

namespace {

std::optional<unsigned> digits_at(std::string_view text, std::size_t pos, std::size_t n) {
    if (pos + n > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// Year, month and day at the given positions.
std::optional<Day> date_at(std::string_view text, std::size_t month_pos, std::size_t day_pos) {
    const auto year = digits_at(text, 0, 4);
    const auto month = digits_at(text, month_pos, 2);
    const auto day = digits_at(text, day_pos, 2);
    if (!year || !month || !day) return std::nullopt;
    return make_day(*year, *month, *day);
}

std::optional<ClockTime> clock_at(std::string_view text, std::size_t pos, bool with_colons,
                                  bool with_seconds) {
    const std::size_t step = with_colons ? 3 : 2;
    const auto hour = digits_at(text, pos, 2);
    const auto minute = digits_at(text, pos + step, 2);
    const auto second = with_seconds ? digits_at(text, pos + 2 * step, 2) : std::optional<unsigned>(0);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return ClockTime{*hour, *minute, *second, 0};
}

}  // namespace

std::optional<Day> read_dashed_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    return date_at(text, 5, 8);
}

std::optional<ClockTime> read_hour_minute(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    return clock_at(text, 0, true, false);
}

std::optional<Day> read_compact_date(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    return date_at(text, 4, 6);
}

std::optional<DateAndClock> read_compact_date_time(std::string_view text) {
    if (text.size() != 15 || (text[8] != 'T' && text[8] != 't')) return std::nullopt;
    const auto day = date_at(text, 4, 6);
    const auto time = clock_at(text, 9, false, true);
    if (!day || !time) return std::nullopt;
    return DateAndClock{*day, *time};
}

std::string compact_date_time_text(Day day, ClockTime time) {
    const Ymd ymd = civil_from_days(day);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", ymd.year, ymd.month, ymd.day, time.hour,
                       time.minute, time.second);
}

}  // namespace kiv::dates
