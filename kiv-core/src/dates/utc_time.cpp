/*
 * Converts UTC clock instants to the day and second counts used by the date code, and writes them
 * as timestamps ending in Z. The timestamp functions split an instant into a day and the
 * milliseconds since its start, then derive the clock fields from those. Rounding goes downward
 * throughout, so instants before 1970 keep a non-negative time of day.
 */
#include "kiv-core/src/dates/utc_time.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"

namespace kiv::dates {

Ymd utc_date_of(UtcInstant instant) {
    return civil_from_days(std::chrono::floor<std::chrono::days>(instant).time_since_epoch().count());
}

Instant instant_of(UtcInstant instant) {
    const auto since = instant.time_since_epoch();
    // Half a second before the epoch becomes second -1 plus half a second; rounding toward zero
    // would leave a negative remainder, which the unsigned field can't hold.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {seconds.count(), static_cast<std::uint32_t>((since - seconds).count())};
}

Day day_of(Ymd date) { return days_from_civil(date.year, date.month, date.day); }

namespace {

struct UtcParts {
    Day day = 0;
    std::int64_t milliseconds = 0;  // since the day's start
    std::int64_t hour() const { return milliseconds / 3'600'000; }
    std::int64_t minute() const { return milliseconds / 60'000 % 60; }
    std::int64_t second() const { return milliseconds / 1000 % 60; }
};

UtcParts utc_parts(UtcInstant instant) {
    using namespace std::chrono;
    const auto day_start = floor<days>(instant);
    // One millisecond before the epoch gives day -1 and 86399999 milliseconds, or 23:59:59.999.
    // Anything finer than a millisecond is dropped.
    return {day_start.time_since_epoch().count(), floor<milliseconds>(instant - day_start).count()};
}

}  // namespace

std::string timestamp_ms(UtcInstant instant) {
    UtcParts t = utc_parts(instant);
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", date_text(t.day), t.hour(), t.minute(), t.second(),
                       t.milliseconds % 1000);
}

std::string timestamp_seconds(UtcInstant instant) {
    UtcParts t = utc_parts(instant);
    return fmt::format("{}T{:02}:{:02}:{:02}Z", date_text(t.day), t.hour(), t.minute(), t.second());
}

std::string basic_timestamp_seconds(UtcInstant instant) {
    UtcParts t = utc_parts(instant);
    Ymd date = civil_from_days(t.day);
    // The form without dashes or colons can't use date_text, so the date is split up here:
    // "20240301T100000Z".
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", date.year, date.month, date.day, t.hour(),
                       t.minute(), t.second());
}

}  // namespace kiv::dates
