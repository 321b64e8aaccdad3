#pragma once
// How many Bindings may run at once, per connection from its profile's `threads:` and for the
// whole run from the request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/run/binding_queue.h"

namespace kiv {

struct Profiles;
struct RunRequest;

// A `threads:` value as written: a whole number that isn't negative, or a text of digits with
// an optional "+" and white space around; anything else, and 0, give 1.
std::uint64_t threads_value_limit(const nlohmann::ordered_json& value);

// The limit of a connection from its entry for the run's target, read as written; 1 without a
// usable entry, and always 1 for a duckdb file, which one process at a time may open.
std::uint64_t connection_limit(const Profiles& profiles, std::string_view connection);

// The limits of a run whose Bindings use these connections (plan order).
QueueLimits queue_limits(const Profiles& profiles, std::vector<std::vector<std::string>> binding_connections,
                         const RunRequest& request);

}  // namespace kiv
