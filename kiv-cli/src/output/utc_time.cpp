/*
 * Converts between day counts and calendar dates with integer arithmetic alone, and builds the
 * date and timestamp texts on top of that. Both directions count years from 1 March, which puts
 * the leap day at a year's end, and both round down, so days before 1970 work too.
 */
#include "kiv-cli/src/output/utc_time.h"

#include <fmt/format.h>

namespace kiv {
namespace {

// Plain division rounds toward zero: -1 / 400 is 0, but the era of year -1 is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// Days since 1970-01-01 in the proleptic Gregorian calendar (eras of 400 years).
std::int64_t days_from_civil(const CivilDate& date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = date.month;
    // Days since 1 March: for 1 April the month term is (153 * 1 + 2) / 5 = 31.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The last constant makes 1970-01-01 day 0: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing. On an era's last day, 146096, this gives 145999 /
    // 365 = 399; without the final term it would be 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

CivilDate utc_date_of(UtcInstant instant) {
    const auto days = std::chrono::floor<std::chrono::days>(instant).time_since_epoch().count();
    return civil_from_days(days);
}

std::string date_text(const CivilDate& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string timestamp_ms(UtcInstant instant) {
    using namespace std::chrono;
    // One millisecond before 1970 floors to day -1, leaving 86399999 ms, thus 23:59:59.999.
    const auto day_start = floor<days>(instant);
    const auto in_day = floor<milliseconds>(instant - day_start).count();
    const CivilDate date = civil_from_days(day_start.time_since_epoch().count());
    const auto seconds = in_day / 1000;
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", date_text(date), seconds / 3600, seconds / 60 % 60,
                       seconds % 60, in_day % 1000);
}

}  // namespace kiv
