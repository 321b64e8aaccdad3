/*
 * Turns a timing into JSON and checks the form of schedule names.
 */
#include "kiv-core/src/project/schedule.h"

#include <algorithm>

namespace kiv {

nlohmann::ordered_json timing_keys_json(const Timing& timing) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    // The object keeps insertion order, so the order of these calls is the order of the keys. A
    // key written as null is still added, as only absent ones are skipped.
    const auto add = [&](const char* key, const std::optional<nlohmann::ordered_json>& value) {
        if (value) keys[key] = *value;
    };
    add("cron", timing.cron);
    add("every", timing.every);
    add("rrule", timing.rrule);
    add("starting", timing.starting);
    add("at", timing.at);
    add("except", timing.except);
    add("also", timing.also);
    return keys;
}

bool is_valid_schedule_name(std::string_view name) {
    const auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The empty test must come first, since `front()` needs a character.
    if (name.empty() || digit(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return ascii_letter(c) || digit(c) || c == '_'; });
}

}  // namespace kiv
