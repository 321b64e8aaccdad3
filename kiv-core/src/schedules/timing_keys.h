#pragma once
// The recurrence keys of a timings or schedules entry as read, turned into a `Timing`.

#include "kiv-core/src/project/schedule.h"
#include "kiv-core/src/schedules/schedule_records.h"

namespace kiv {

// The given keys as written; no time zone.
Timing timing_from_keys(const TimingKeys& keys);

}  // namespace kiv
