#pragma once
// The calendar of a run: its time zone and how weeks are counted.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/zone.h"

namespace kiv::dates {

enum class WeekStart : std::uint8_t { Monday, Sunday };
enum class WeekNumbering : std::uint8_t { Iso, Us };

struct Calendar {
    Zone tz = utc_zone();
    WeekStart week_start = WeekStart::Monday;
    WeekNumbering numbering = WeekNumbering::Iso;
};

// Calendar { tz: Europe/Paris, week_start: Monday, numbering: Iso }
std::string calendar_debug_text(const Calendar& cal);

// The latest day on or before the date that falls on the week-start day; nothing before the
// first day of the range.
std::optional<Day> week_start_date(Day day, WeekStart start);

struct WeekNumber {
    std::int64_t week_year = 0;
    unsigned week = 0;
};

// ISO 8601 weeks, or US weeks where week 1 holds 1 January. Nothing where the week would need
// a day outside the range.
std::optional<WeekNumber> week_number(Day day, const Calendar& cal);

// The Monday of ISO week `week` of ISO week-year `year`, when that week exists.
std::optional<Day> iso_week_monday(std::int64_t year, std::int64_t week);

}  // namespace kiv::dates
