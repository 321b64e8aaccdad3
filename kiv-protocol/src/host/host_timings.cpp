/*
 * Holds the one process-wide set of waiting times, replaced as a whole.
 */
#include "kiv-protocol/src/host/host_timings.h"

namespace kiv {

namespace {
HostTimings timings;
}

const HostTimings& host_timings() { return timings; }
void set_host_timings(const HostTimings& value) { timings = value; }

}  // namespace kiv
