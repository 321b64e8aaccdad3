#pragma once
// Stretches of whole days (both ends included) and the functions that name them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/dates/calendar.h"
#include "lib/base/result.h"

namespace kiv::dates {

enum class PeriodKind : std::uint8_t { Day, Week, Month, Quarter, Year, Days };

struct Period {
    PeriodKind kind = PeriodKind::Day;
    std::int64_t n = 1;  // the day count of a Days period
    Day first = 0;
    Day last = 0;
};

// The period of a kind that starts on `first`; nothing when its last day leaves the range.
std::optional<Period> make_period(PeriodKind kind, std::int64_t n, Day first);
Period days_period(Day first, Day last);
// The same kind moved by one step; nothing when the new first day leaves the range.
std::optional<Period> shift_period(const Period& period, bool forward);

// "2024-03-01/2024-03-31"
std::string period_text(const Period& period);
std::string_view period_kind_name(PeriodKind kind);

// The named period around the reference day; `n` only for last_n_days and last_n_months.
base::Result<Period> named_period(std::string_view name, Day reference, std::optional<std::int64_t> n,
                                  const Calendar& cal);
base::Result<Period> date_range(Day start, Day end);
base::Result<Period> month_of(std::int64_t year, std::int64_t month);
base::Result<Period> quarter_of(std::int64_t year, std::int64_t quarter);
base::Result<Period> year_of(std::int64_t year);
base::Result<Period> week_of(std::int64_t year, std::int64_t week, const Calendar& cal);

// The date of year, month and day, or "2023-02-29 isn't a date".
base::Result<Day> date_from_ymd(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace kiv::dates
