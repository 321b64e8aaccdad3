#include "lib/sheets/date_serial.h"

#include <cmath>
#include <cstdint>

namespace sheets {
namespace {

constexpr std::int64_t ms_per_day = 86'400'000;
constexpr std::int64_t day_1899_12_30 = -25569;  // days from 1970-01-01
constexpr std::int64_t day_1899_12_31 = -25568;
constexpr std::int64_t day_1904_01_01 = -24107;
constexpr double last_serial_1900 = 2958466.0;  // 10000-01-01

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned month_length(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : lengths[month - 1];
}

// Exactly `count` digits at `at`, or nothing.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

std::optional<std::uint32_t> clock_from_text(std::string_view text) {
    const auto hour = digits(text, 0, 2);
    const auto minute = digits(text, 3, 2);
    const auto second = digits(text, 6, 2);
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !hour || !minute || !second || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    return ((*hour * 60 + *minute) * 60 + *second) * 1000;
}

std::optional<std::int64_t> day_from_text(std::string_view text) {
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !year || !month || !day || *month < 1 ||
        *month > 12 || *day < 1 || *day > month_length(*year, *month))
        return std::nullopt;
    return days_from_civil(*year, *month, *day);
}

}  // namespace

std::optional<DateTime> date_from_serial(double serial, DateSystem system) {
    if (!std::isfinite(serial) || serial < 0) return std::nullopt;
    const double last = system == DateSystem::from_1900 ? last_serial_1900 : last_serial_1900 - 1462;
    if (serial >= last) return std::nullopt;
    const auto total = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(ms_per_day)));
    const std::int64_t day = total / ms_per_day;
    DateTime moment;
    moment.millisecond = static_cast<std::uint32_t>(total % ms_per_day);
    if (system == DateSystem::from_1904) {
        moment.days = day_1904_01_01 + day;
    } else if (day == 60) {
        return std::nullopt;
    } else {
        moment.days = (day < 60 ? day_1899_12_31 : day_1899_12_30) + day;
    }
    return moment;
}

std::optional<DateTime> date_from_text(std::string_view text, DateSystem system) {
    const std::int64_t epoch = system == DateSystem::from_1900 ? day_1899_12_31 : day_1904_01_01;
    if (text.size() == 8) {
        const auto clock = clock_from_text(text);
        if (!clock) return std::nullopt;
        return DateTime{epoch, *clock};
    }
    const auto day = day_from_text(text.substr(0, 10));
    if (!day) return std::nullopt;
    if (text.size() == 10) return DateTime{*day, 0};
    if (text.size() != 19 || text[10] != ' ') return std::nullopt;
    const auto clock = clock_from_text(text.substr(11));
    if (!clock) return std::nullopt;
    return DateTime{*day, *clock};
}

}  // namespace sheets
