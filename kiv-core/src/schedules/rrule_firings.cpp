/*
 * Lists the local times at which a recurrence rule fires between `lo` and `hi`. expand_rrule
 * validates the rule, splits it into parts, picks a start day and time, and writes the result as
 * DTSTART and RRULE text for lib/recur to parse and list. A failure at any of these steps is
 * returned as an error that quotes the rule.
 */
#include "kiv-core/src/schedules/rrule_firings.h"

#include <string>

#include <fmt/format.h>

#include "kiv-core/src/dates/fixed_forms.h"
#include "kiv-core/src/schedules/rrule_grammar.h"
#include "lib/recur/rrule.h"

namespace kiv {

namespace {

// The parts written back as KEY=VALUE; an UNTIL date becomes the end of that day, and an UNTIL
// date-time takes exactly one `Z`, since every time here is a wall-clock time written as UTC.
std::string rule_line(const std::vector<RrulePart>& parts) {
    std::string line;
    for (const RrulePart& part : parts) {
        if (!line.empty()) line += ';';
        std::string value = part.value;
        if (part.key == "UNTIL") {
            // Eight characters are a bare date: 20250331 becomes 20250331T235959Z, so firings
            // during that last day still count. 20250331T060000 and 20250331T060000Z both end up
            // as 20250331T060000Z.
            if (value.size() == 8) {
                value += "T235959";
            } else {
                while (value.ends_with('Z')) value.pop_back();
            }
            value += 'Z';
        }
        line += part.key + "=" + value;
    }
    return line;
}

// Either key is enough to set `at` aside as a whole. With BYHOUR=9 alone, the start time is 00:00
// and the minutes of `at` aren't used either.
bool sets_own_time(const std::vector<RrulePart>& parts) {
    return first_rrule_value(parts, "BYHOUR") || first_rrule_value(parts, "BYMINUTE");
}

}  // namespace

base::Result<std::vector<recur::LocalSeconds>> expand_rrule(std::string_view rule,
                                                            std::optional<dates::Day> starting,
                                                            std::optional<dates::ClockTime> at,
                                                            recur::LocalSeconds lo, recur::LocalSeconds hi) {
    if (auto problem = validate_rrule(rule)) return base::fail(std::move(*problem));
    const std::vector<RrulePart> parts = split_rrule_parts(rrule_body(rule));
    // Without `starting`, the anchor moves with the window, which matters for intervals:
    // FREQ=DAILY;INTERVAL=2 gives days 1, 3, 5 when `lo` is on day 1, but 2, 4, 6 when it is on
    // day 2.
    const dates::Day day = starting ? *starting : recur::floor_div(lo, recur::seconds_per_day);
    const dates::ClockTime time = at && !sets_own_time(parts) ? *at : dates::ClockTime{};
    const std::string text =
        fmt::format("DTSTART:{}Z\nRRULE:{}", dates::compact_date_time_text(day, time), rule_line(parts));

    const auto cant_expand = [&](const base::Error& error) {
        return base::fail(fmt::format("can't expand rrule `{}`: {}", rule, error.message));
    };
    const auto recurrence = recur::parse_recurrence(text);
    if (!recurrence) return cant_expand(recurrence.error());
    auto list = recur::list_occurrences(*recurrence, lo, hi, max_rrule_firings);
    if (!list) return cant_expand(list.error());
    // Needs both a cut list and a full one, so a list of exactly max_rrule_firings times that
    // wasn't cut is returned as it is.
    if (list->cut && list->times.size() == max_rrule_firings) {
        return base::fail(
            fmt::format("rrule `{}` fires more than {} times in the window; ask for a shorter one", rule,
                        max_rrule_firings));
    }
    return std::move(list->times);
}

}  // namespace kiv
