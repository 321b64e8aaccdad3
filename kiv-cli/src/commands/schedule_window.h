#pragma once
// The window of `kiv schedule ls`: its bounds as the command line gives them, and the checks
// that keep it forward and short enough to list.

#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/dates/instant.h"
#include "lib/base/result.h"

namespace kiv {

inline constexpr std::int64_t default_window_seconds = 35 * 86400;
inline constexpr std::int64_t longest_window_days = 366;

struct OccurrenceWindow {
    dates::Instant from;
    dates::Instant to;
};

// A date (its 00:00 UTC) or an RFC 3339 date-time, converted to UTC with its fraction kept.
base::Result<dates::Instant> read_window_bound(std::string_view option, std::string_view text);

// `to` after `from`, and at most 366 days after it.
base::Result<OccurrenceWindow> check_occurrence_window(dates::Instant from, dates::Instant to);

// The window of the options: `--from` defaults to the current minute, `--to` to 35 days later.
base::Result<OccurrenceWindow> read_occurrence_window(const std::optional<std::string>& from,
                                                      const std::optional<std::string>& to,
                                                      dates::Instant now);

}  // namespace kiv
