#pragma once
// Reading dates and date-times from text, in a fixed order of forms.

#include <optional>
#include <string_view>

#include "kiv-core/src/dates/instant.h"

namespace kiv::dates {

// Exactly "%Y-%m-%d": an optionally signed year, a month and a day of one or two digits each,
// nothing around it.
std::optional<Day> parse_ymd_date(std::string_view text);

// "%Y-%m-%d", then "%Y%m%d", then the first ten bytes as "%Y-%m-%d"; white space around the
// text is ignored.
std::optional<Day> parse_date_string(std::string_view text);

// RFC 3339 and the date-time forms with an offset; then wall-clock forms read in the zone (the
// earlier instant in a fold, nothing in a gap); then a bare date as the start of its day.
std::optional<Instant> parse_datetime_string(std::string_view text, const Zone& zone);

}  // namespace kiv::dates
