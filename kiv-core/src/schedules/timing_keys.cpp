/*
 * Copies the seven recurrence keys of a record into a `Timing`, value by value, leaving its other
 * members as they are constructed.
 */
#include "kiv-core/src/schedules/timing_keys.h"

namespace kiv {
namespace {

std::optional<nlohmann::ordered_json> value_of(const Given<nlohmann::ordered_json>& key) {
    // A key that is absent and one that is present without a value both become nothing.
    if (!key || !key->value) return std::nullopt;
    return *key->value;
}

}  // namespace

Timing timing_from_keys(const TimingKeys& keys) {
    Timing timing;
    timing.cron = value_of(keys.cron);
    timing.every = value_of(keys.every);
    timing.rrule = value_of(keys.rrule);
    timing.starting = value_of(keys.starting);
    timing.at = value_of(keys.at);
    timing.except = value_of(keys.except);
    timing.also = value_of(keys.also);
    return timing;
}

}  // namespace kiv
