#pragma once
// A five-field cron evaluator (minute, hour, day of month, month, day of week) over the floating
// calendar: lists, ranges, steps, month and weekday names. It knows no macros and no seconds or
// year fields; callers expand `@daily` and the like before they compile. Errors name the
// field and the fault: "minute field `61` has `61` outside 0-59".

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/recur/calendar.h"

namespace recur {

// Whether a day must match both the day-of-month and the day-of-week field, or either of them.
enum class CronDays { MatchBoth, MatchEither };

struct CronExpression {
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<32> month_days;  // 1 to 31
    std::bitset<13> months;      // 1 to 12
    std::bitset<7> weekdays;     // 0 Sunday to 6 Saturday; 7 in the text is Sunday too
    CronDays days = CronDays::MatchBoth;
};

struct CronField {
    std::string_view name;  // "minute", "hour", "day-of-month", "month", "day-of-week"
    std::uint32_t smallest;
    std::uint32_t largest;
    std::array<std::string_view, 12> names;  // in upper case; names[i] is first_name_value + i
    std::uint32_t first_name_value;
};

// The five fields in order. The day of week runs from 0 to 7, where 7 is Sunday again.
extern const std::array<CronField, 5> cron_fields;

// The runs of text between ASCII white space.
std::vector<std::string_view> split_cron_fields(std::string_view text);

// One value of a field: a name in any letter case, or decimal digits with an optional `+`
// fitting in 32 bits and inside the field's range. Fails with "has an invalid value `x`" or
// "has `n` outside a-b".
base::Result<std::uint32_t> read_cron_value(const CronField& field, std::string_view text);

// Fields are separated by runs of ASCII white space. An item `a/s` runs from a to the field's
// largest value in steps of s. Names match in any letter case.
base::Result<CronExpression> compile_cron(std::string_view text, CronDays days);

// The first whole minute at or after `from` that the expression matches, if one lies at or
// before `until`. A search ends after 400 years, one full turn of the calendar, so an
// expression that can never match (the 30th of February) ends too.
std::optional<LocalSeconds> next_cron_time(const CronExpression& cron, LocalSeconds from, LocalSeconds until);

}  // namespace recur
