#pragma once
// The instants at which one schedule's timing fires inside a window. Firings are computed as
// local wall-clock times in a calendar without daylight-saving changes (cron, rule and `every`
// alike), `except` and `also` apply to those, and only then does each land in the zone.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/dates/instant.h"
#include "lib/base/result.h"

namespace kiv {

// Two days on each side of the window, so that every firing whose instant falls inside it is
// generated, however far the zone's offset moves it.
inline constexpr std::int64_t window_margin_seconds = 172800;

// The instants in [from, to), ascending and distinct, or why the timing can't be listed. A
// timing without a usable `cron`, `rrule` or `every` never fires: it is refused.
base::Result<std::vector<dates::Instant>> expand_one_schedule(const nlohmann::ordered_json& timing,
                                                              const dates::Zone& zone, dates::Instant from,
                                                              dates::Instant to);

}  // namespace kiv
