#pragma once
// Where a local wall-clock firing lands in a zone.

#include "kiv-core/src/dates/instant.h"
#include "lib/recur/calendar.h"

namespace kiv {

// The instant of a local time in the zone: the earlier one in a repeated hour; in a gap, the
// first of the next 1,440 minute steps that exists (the end of the gap, seconds kept); and when
// even a day of steps finds none, the local time read as UTC.
dates::Instant localize_skip_gap(recur::LocalSeconds local, const dates::Zone& zone);

}  // namespace kiv
