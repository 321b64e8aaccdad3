/*
 * Converts between instants and wall-clock times through cctz lookups, and moves instants by
 * calendar or elapsed amounts. local_of goes from instant to wall clock and wall_to_instant goes
 * back. start_of_day builds on wall_to_instant, and end_of_day on the start of the following day.
 * shift_instant does its own lookup, because it also has the original offset with which to settle
 * gaps and folds.
 */
#include "kiv-core/src/dates/instant.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace kiv::dates {

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

Seconds to_point(std::int64_t seconds) { return Seconds(cctz::seconds(seconds)); }

cctz::civil_second civil_of(Day day, ClockTime time) {
    const Ymd ymd = civil_from_days(day);
    return cctz::civil_second(ymd.year, ymd.month, ymd.day, time.hour, time.minute, time.second);
}

Day day_of(const cctz::civil_second& cs) {
    return days_from_civil(cs.year(), static_cast<unsigned>(cs.month()), static_cast<unsigned>(cs.day()));
}

std::int64_t seconds_of(const Seconds& point) { return point.time_since_epoch().count(); }

// Wall-clock seconds as if the wall clock were UTC.
std::int64_t wall_seconds(Day day, ClockTime time) {
    return day * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

}  // namespace

LocalDateTime local_of(Instant t, const Zone& zone) {
    const cctz::time_zone::absolute_lookup al = zone.tz.lookup(to_point(t.seconds));
    LocalDateTime local;
    local.day = day_of(al.cs);
    local.time = ClockTime{static_cast<unsigned>(al.cs.hour()), static_cast<unsigned>(al.cs.minute()),
                           static_cast<unsigned>(al.cs.second()), t.nanos};
    local.offset = al.offset;
    local.abbreviation = al.abbr;
    return local;
}

std::optional<Instant> wall_to_instant(Day day, ClockTime time, const Zone& zone) {
    const cctz::time_zone::civil_lookup cl = zone.tz.lookup(civil_of(day, time));
    if (cl.kind == cctz::time_zone::civil_lookup::SKIPPED) return std::nullopt;
    // In a fold `pre` carries the offset before the change, which is the earlier instant.
    return Instant{seconds_of(cl.pre), time.nanos};
}

bool instant_in_range(Instant t) {
    const std::int64_t limit_low = first_day * 86400;
    // The upper limit is the midnight after the last day and is excluded, so the whole last day
    // counts.
    const std::int64_t limit_high = (last_day + 1) * 86400;
    return t.seconds >= limit_low && t.seconds < limit_high;
}

std::optional<Instant> start_of_day(Day day, const Zone& zone) {
    if (!in_range(day)) return std::nullopt;
    // 96 steps of 15 minutes cover the day from 00:00 to 23:45; step 5 is 01:15. A zone that skips
    // an entire date yields nothing.
    for (unsigned step = 0; step < 96; ++step) {
        const ClockTime time{step / 4, (step % 4) * 15, 0, 0};
        if (auto t = wall_to_instant(day, time, zone)) {
            // A day in range can still start outside it in UTC, because the zone's offset moves
            // the instant.
            if (!instant_in_range(*t)) return std::nullopt;
            return t;
        }
    }
    return std::nullopt;
}

std::optional<Instant> end_of_day(Day day, const Zone& zone) {
    const auto next = add_days(day, 1);
    if (!next) return std::nullopt;
    const auto start = start_of_day(*next, zone);
    if (!start) return std::nullopt;
    if (start->nanos >= 1000) return Instant{start->seconds, start->nanos - 1000};
    // start_of_day leaves nanos at 0, so the microsecond is borrowed from the seconds and the
    // result ends in .999999.
    return Instant{start->seconds - 1, start->nanos + 1000000000 - 1000};
}

std::optional<Instant> shift_instant(Instant t, const Zone& zone, const Shift& shift) {
    Instant result = t;
    // Without a calendar part the wall clock is left out, so a purely elapsed shift is not
    // affected by gaps or folds.
    if (shift.months != 0 || shift.days != 0) {
        const LocalDateTime local = local_of(t, zone);
        // Months go before days, and the order matters: 2024-01-30 plus one month and one day is
        // 29 February, then 1 March. Days first would end on 29 February.
        auto day = add_months(local.day, shift.months);
        if (day) day = add_days(*day, shift.days);
        if (!day) return std::nullopt;
        const cctz::time_zone::civil_lookup cl = zone.tz.lookup(civil_of(*day, local.time));
        std::int64_t seconds = 0;
        switch (cl.kind) {
            case cctz::time_zone::civil_lookup::UNIQUE:
                seconds = seconds_of(cl.pre);
                break;
            case cctz::time_zone::civil_lookup::REPEATED: {
                // Keep the offset the value had when the fold offers it.
                const std::int32_t later_offset = zone.tz.lookup(cl.post).offset;
                seconds = seconds_of(later_offset == local.offset ? cl.post : cl.pre);
                break;
            }
            case cctz::time_zone::civil_lookup::SKIPPED:
                // In a gap the old offset is applied to the skipped time. In New York, 02:30 at
                // -05:00 on 2024-03-09 plus one day becomes 07:30 UTC, which reads 03:30 at
                // -04:00.
                seconds = wall_seconds(*day, local.time) - local.offset;
                break;
        }
        result = Instant{seconds, t.nanos};
    }
    // Summed in 128 bits, since hours times 3600 can overflow 64. The bound is wider than the date
    // range and only makes the narrowing cast fit; instant_in_range then applies the exact limits.
    __int128 seconds = result.seconds;
    seconds += static_cast<__int128>(shift.hours) * 3600;
    seconds += static_cast<__int128>(shift.minutes) * 60;
    seconds += shift.seconds;
    const __int128 bound = static_cast<__int128>(400000) * 366 * 86400;
    if (seconds > bound || seconds < -bound) return std::nullopt;
    result.seconds = static_cast<std::int64_t>(seconds);
    if (!instant_in_range(result)) return std::nullopt;
    return result;
}

std::string offset_text(std::int32_t offset) {
    // The sign is taken apart from the digits, as -1800 has zero hours and must still read -00:30.
    const char sign = offset < 0 ? '-' : '+';
    const int magnitude = std::abs(offset);
    std::string text = fmt::format("{}{:02}:{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
    if (magnitude % 60 != 0) text += fmt::format(":{:02}", magnitude % 60);
    return text;
}

}  // namespace kiv::dates
