/*
 * Turns the `--from` and `--to` texts into a checked window of two instants. Each bound is read or
 * given a default, then the pair is checked for order and length, so defaults pass through the
 * same check as typed values.
 */
#include "kiv-cli/src/commands/schedule_window.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-core/src/dates/fixed_forms.h"
#include "kiv-core/src/schedules/schedule_document.h"

namespace kiv {

base::Result<dates::Instant> read_window_bound(std::string_view option, std::string_view text) {
    // A plain date means midnight UTC: 2024-03-01 is day 19783, so 19783 * 86400 = 1709251200
    // seconds.
    if (const auto day = dates::read_dashed_date(text)) return dates::Instant{*day * 86400, 0};
    if (const auto instant = parse_rfc3339_instant(text)) return *instant;
    return base::fail(
        fmt::format("{}: `{}` isn't a date (YYYY-MM-DD) or an RFC 3339 date-time", option, text));
}

base::Result<OccurrenceWindow> check_occurrence_window(dates::Instant from, dates::Instant to) {
    // Equal bounds are refused too, since the end is exclusive and the window would be empty.
    if (to <= from)
        return base::fail(
            fmt::format("--to ({}) must be after --from ({})", utc_instant_text(to), utc_instant_text(from)));
    // Keeps the nanoseconds, so a window of exactly the longest length passes and one nanosecond
    // more fails.
    const dates::Instant longest{from.seconds + longest_window_days * 86400, from.nanos};
    if (to > longest)
        return base::fail(
            fmt::format("the window from {} to {} is longer than {} days; ask for less, in "
                        "several calls if needed",
                        utc_instant_text(from), utc_instant_text(to), longest_window_days));
    return OccurrenceWindow{from, to};
}

base::Result<OccurrenceWindow> read_occurrence_window(const std::optional<std::string>& from_text,
                                                      const std::optional<std::string>& to_text,
                                                      dates::Instant now) {
    // Cut down to the full minute: 125 seconds becomes 120.
    dates::Instant from{now.seconds - now.seconds % 60, 0};
    if (from_text) {
        auto read = read_window_bound("--from", *from_text);
        if (!read) return std::unexpected(read.error());
        from = *read;
    }
    // Counted from the start just settled, so `--from` alone moves the whole window.
    dates::Instant to{from.seconds + default_window_seconds, from.nanos};
    if (to_text) {
        auto read = read_window_bound("--to", *to_text);
        if (!read) return std::unexpected(read.error());
        to = *read;
    }
    return check_occurrence_window(from, to);
}

}  // namespace kiv
