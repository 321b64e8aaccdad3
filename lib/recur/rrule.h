#pragma once
// An RFC 5545 recurrence-rule expander over the floating calendar: FREQ, INTERVAL, COUNT,
// UNTIL, WKST, BYSECOND, BYMINUTE, BYHOUR, BYDAY, BYMONTHDAY, BYYEARDAY, BYWEEKNO, BYMONTH and
// BYSETPOS. Times carry no zone: a DTSTART or UNTIL written with `Z` reads as the same wall clock.
//
// Choices where recurrence libraries differ, each what RFC 5545 says:
// - a DTSTART that the rule doesn't match is not an occurrence (COUNT counts from the first
//   match on or after it);
// - dates that don't exist (the 31st of a 30-day month) are skipped, never moved;
// - BYSETPOS picks from the whole period (the whole week for WEEKLY, even the first one);
// - BYDAY items with and without an ordinal add up (`MO,1FR`: every Monday and the first Friday);
// - combinations that RFC 5545 forbids are refused (BYWEEKNO outside YEARLY, BYYEARDAY with
//   DAILY, WEEKLY or MONTHLY, BYMONTHDAY with WEEKLY, an ordinal BYDAY outside MONTHLY and
//   YEARLY or beside BYWEEKNO, BYSETPOS without another BY part, UNTIL with COUNT);
// - an UNTIL that is a date includes that whole day;
// - a DTSTART or UNTIL may end in any number of `Z`, and a BYDAY ordinal may carry several `+`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/recur/calendar.h"

namespace recur {

enum class Frequency { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

struct WeekdayRule {
    std::int64_t ordinal = 0;  // 0 for every such weekday of the period
    unsigned weekday = 0;      // 0 Monday to 6 Sunday
};

struct RecurrenceRule {
    Frequency frequency = Frequency::Daily;
    std::uint64_t interval = 1;
    std::optional<std::uint64_t> count;
    std::optional<LocalSeconds> until;
    unsigned week_start = 0;  // 0 Monday to 6 Sunday
    std::vector<int> seconds;
    std::vector<int> minutes;
    std::vector<int> hours;
    std::vector<WeekdayRule> weekdays;
    std::vector<int> month_days;
    std::vector<int> year_days;
    std::vector<int> week_numbers;
    std::vector<int> months;
    std::vector<int> set_positions;
};

struct Recurrence {
    LocalSeconds start = 0;
    RecurrenceRule rule;
};

struct NumberBounds {
    int smallest;
    int largest;
    bool negatives;  // whether -largest to -smallest count too (0 never does then)
};

// A comma-separated list of numbers of a BY part, each an optional sign and digits. Fails with
// "`KEY` has an invalid value `x`" or "`KEY` value `x` is out of range".
base::Result<std::vector<int>> read_rrule_numbers(std::string_view key, std::string_view value,
                                                  NumberBounds bounds);

// The parts of an RRULE value, `FREQ=...;...`, each checked on its own, in order, then FREQ
// required and UNTIL beside COUNT refused. Names and values match in any letter case; empty
// parts are skipped.
base::Result<RecurrenceRule> read_rrule(std::string_view text);

// Refuses the combinations of parts that RFC 5545 forbids.
base::Result<void> check_rrule_combination(const RecurrenceRule& rule);

// read_rrule, then check_rrule_combination.
base::Result<RecurrenceRule> parse_rrule(std::string_view text);

// Two lines, `DTSTART:20240101T063000Z` (or a date, or without `Z`) and `RRULE:...`, in either
// order, separated by LF or CR LF.
base::Result<Recurrence> parse_recurrence(std::string_view text);

struct OccurrenceList {
    std::vector<LocalSeconds> times;  // ascending
    bool cut = false;                 // more occurrences lay between the bounds than the limit allowed
};

// About a quarter of a second of work on a current machine.
inline constexpr std::uint64_t default_max_steps = 20'000'000;

// The occurrences from `after` to `before`, both included, at most `limit` of them. Fails only
// when the rule would take more than `max_steps` periods and days to get there (a dense rule
// with COUNT counted from far back), so that every call ends in bounded time.
base::Result<OccurrenceList> list_occurrences(const Recurrence& recurrence, LocalSeconds after,
                                              LocalSeconds before, std::size_t limit,
                                              std::uint64_t max_steps = default_max_steps);

}  // namespace recur
