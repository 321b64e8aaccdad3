/*
 * Finds a local time's instant by trying the time itself, then later minutes until one exists in
 * the zone.
 */
#include "kiv-core/src/schedules/localize.h"

namespace kiv {

dates::Instant localize_skip_gap(recur::LocalSeconds local, const dates::Zone& zone) {
    for (int step = 0; step <= 1440; ++step) {
        const recur::LocalSeconds t = local + step * 60;
        // Flooring keeps in_day within 0 to 86399 even for times before 1970.
        const recur::Day day = recur::floor_div(t, recur::seconds_per_day);
        const auto in_day = static_cast<unsigned>(t - day * recur::seconds_per_day);
        const dates::ClockTime clock{in_day / 3600, in_day / 60 % 60, in_day % 60, 0};
        if (const auto instant = dates::wall_to_instant(day, clock, zone)) return *instant;
    }
    return dates::Instant{local, 0};
}

}  // namespace kiv
