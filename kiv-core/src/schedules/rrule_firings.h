#pragma once
// The local firings of a recurrence rule between two local times, anchored at `starting` and
// `at`.

#include <optional>
#include <string_view>
#include <vector>

#include "kiv-core/src/dates/instant.h"
#include "lib/base/result.h"
#include "lib/recur/calendar.h"

namespace kiv {

// At most this many occurrences are listed in a widened window.
inline constexpr std::size_t max_rrule_firings = 65535;

// The rule starts on `starting` (else on the date of `lo`), at `at` unless the rule sets its own
// hour or minute, else at 00:00. Its times, UNTIL included, are local wall-clock times.
base::Result<std::vector<recur::LocalSeconds>> expand_rrule(std::string_view rule,
                                                            std::optional<dates::Day> starting,
                                                            std::optional<dates::ClockTime> at,
                                                            recur::LocalSeconds lo, recur::LocalSeconds hi);

}  // namespace kiv
