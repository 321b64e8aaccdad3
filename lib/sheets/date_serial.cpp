#include "lib/sheets/date_serial.h"

#include <cmath>
#include <cstdint>

#include "lib/civil/date.h"
#include "lib/text/digits.h"

namespace sheets {
namespace {

constexpr std::int64_t ms_per_day = 86'400'000;
constexpr std::int64_t day_1899_12_30 = -25569;  // days from 1970-01-01
constexpr std::int64_t day_1899_12_31 = -25568;
constexpr std::int64_t day_1904_01_01 = -24107;
constexpr double last_serial_1900 = 2958466.0;  // 10000-01-01

std::optional<std::uint32_t> clock_from_text(std::string_view text) {
    const auto hour = text::fixed_digits(text, 0, 2);
    const auto minute = text::fixed_digits(text, 3, 2);
    const auto second = text::fixed_digits(text, 6, 2);
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !hour || !minute || !second || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    return ((*hour * 60 + *minute) * 60 + *second) * 1000;
}

std::optional<std::int64_t> day_from_text(std::string_view text) {
    const auto year = text::fixed_digits(text, 0, 4);
    const auto month = text::fixed_digits(text, 5, 2);
    const auto day = text::fixed_digits(text, 8, 2);
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !year || !month || !day || *month < 1 ||
        *month > 12 || *day < 1 || *day > civil::days_in_month(*year, *month))
        return std::nullopt;
    return civil::days_from_civil(*year, *month, *day);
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
