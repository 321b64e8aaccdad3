#pragma once
// The local firings of a cron expression between two local times.

#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/recur/calendar.h"

namespace kiv {

// At most this many cron firings are listed in a widened window.
inline constexpr std::size_t max_cron_firings = 8 * 65535;

// Every firing from `lo` to `hi`, both included. Macros are expanded first and names upper-cased;
// a day must match both day fields when either begins with `*`, else either of them.
base::Result<std::vector<recur::LocalSeconds>> expand_cron(std::string_view expression,
                                                           recur::LocalSeconds lo, recur::LocalSeconds hi);

}  // namespace kiv
