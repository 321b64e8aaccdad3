#pragma once
// Instants (UTC seconds and nanoseconds) and their wall-clock form in a zone, with the exact
// rules for wall-clock times that a zone skips (gaps) or repeats (folds).

#include <cstdint>
#include <optional>
#include <string>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/zone.h"

namespace kiv::dates {

struct Instant {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;   // 0 to 999,999,999

    auto operator<=>(const Instant&) const = default;
};

struct ClockTime {
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanos = 0;
};

struct LocalDateTime {
    Day day = 0;
    ClockTime time;
    std::int32_t offset = 0;  // seconds east of UTC
    std::string abbreviation;
};

LocalDateTime local_of(Instant t, const Zone& zone);

// The instant of a wall-clock time in a zone: the earlier one in a fold, nothing in a gap.
std::optional<Instant> wall_to_instant(Day day, ClockTime time, const Zone& zone);

// The first instant of a day: midnight, moved on by 15 minutes while the zone skips it.
std::optional<Instant> start_of_day(Day day, const Zone& zone);
// One microsecond before the start of the next day.
std::optional<Instant> end_of_day(Day day, const Zone& zone);

// An instant whose UTC date lies in the date range.
bool instant_in_range(Instant t);

// Calendar months and days move the wall clock (gaps and folds resolved against the offset
// before the move); hours, minutes and seconds are elapsed time. Nothing when a step leaves the
// range.
struct Shift {
    std::int64_t months = 0;
    std::int64_t days = 0;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
};
std::optional<Instant> shift_instant(Instant t, const Zone& zone, const Shift& shift);

// "+05:30", "-03:00", "+00:00"; seconds are added only when the offset has them.
std::string offset_text(std::int32_t offset);

}  // namespace kiv::dates
