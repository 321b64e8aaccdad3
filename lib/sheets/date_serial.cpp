/*
 * Turns a serial into whole days from 1970-01-01 and milliseconds into that day, by rounding it to
 * total milliseconds and adding the day number of the system's epoch.
 */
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

}  // namespace

std::optional<DateTime> date_from_serial(double serial, DateSystem system) {
    if (!std::isfinite(serial) || serial < 0) return std::nullopt;
    const double last = system == DateSystem::from_1900 ? last_serial_1900 : last_serial_1900 - 1462;
    if (serial >= last) return std::nullopt;
    // Rounding comes before the split, so a time just short of midnight carries over:
    // 45322.9999999999 becomes day 45323 with 0 ms.
    const auto total = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(ms_per_day)));
    const std::int64_t day = total / ms_per_day;
    DateTime moment;
    moment.millisecond = static_cast<std::uint32_t>(total % ms_per_day);
    if (system == DateSystem::from_1904) {
        moment.days = day_1904_01_01 + day;
    } else if (day == 60) {
        return std::nullopt;
    } else {
        // Serial 59 gives -25509 and serial 61 gives -25508, so the skipped 60 leaves no gap.
        moment.days = (day < 60 ? day_1899_12_31 : day_1899_12_30) + day;
    }
    return moment;
}

}  // namespace sheets
