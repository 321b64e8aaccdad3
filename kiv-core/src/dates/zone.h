#pragma once
// Time zones of the IANA database, named exactly as the database names them.

#include <string>
#include <string_view>

// cctz as Debian's abseil ships it: the one build of cctz that has a static archive.
#include <absl/time/internal/cctz/include/cctz/time_zone.h>

#include "lib/base/result.h"

namespace cctz = absl::time_internal::cctz;

namespace kiv::dates {

struct Zone {
    std::string name;
    cctz::time_zone tz;
};

// The zone of an IANA name (canonical or link), matched exactly: no trimming, case counts.
// A name outside the database is an error, never silently UTC.
base::Result<Zone> parse_timezone(std::string_view text);

Zone utc_zone();

}  // namespace kiv::dates
