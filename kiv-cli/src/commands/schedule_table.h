#pragma once
// The text view of a schedule listing: one row per occurrence, in its zone's wall-clock time,
// then the paused schedules; and the warning lines of its problems.

#include <string>

#include "kiv-core/src/schedules/schedule_listing.h"

namespace kiv {

// The table (or the "No firings" line) and the "Paused:" lines, each line ending in a newline.
std::string schedule_table_text(const ScheduleListing& listing);

// "warning[{code}]: schedule `{name}`: {message}" per problem, each ending in a newline.
std::string schedule_problem_lines(const ScheduleListing& listing);

}  // namespace kiv
