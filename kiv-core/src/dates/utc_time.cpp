#include "kiv-core/src/dates/utc_time.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"

namespace kiv::dates {

Ymd utc_date_of(UtcInstant instant) {
    return civil_from_days(std::chrono::floor<std::chrono::days>(instant).time_since_epoch().count());
}

std::string timestamp_ms(UtcInstant instant) {
    using namespace std::chrono;
    const auto day_start = floor<days>(instant);
    const auto in_day = floor<milliseconds>(instant - day_start).count();
    const auto seconds = in_day / 1000;
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", date_text(day_start.time_since_epoch().count()),
                       seconds / 3600, seconds / 60 % 60, seconds % 60, in_day % 1000);
}

}  // namespace kiv::dates
