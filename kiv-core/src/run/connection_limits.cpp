/*
 * Works out the limits that the Binding queue obeys. queue_limits looks up each distinct
 * connection once, taking its number from the profile entry's `threads` setting, and adds the
 * run-wide limit from the request. Values that can't be used become 1 rather than an error, so a
 * limit is never 0.
 */
#include "kiv-core/src/run/connection_limits.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/run/run_request.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

// " +8 " gives 8, while "", "+", "4x" and "++4" give 1.
std::uint64_t text_limit(std::string_view text) {
    text = text::trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 1;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 1;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: 18446744073709551615 still fits, and a last digit
        // of 6 instead gives 1.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 1;
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t given_limit(const nlohmann::ordered_json& value) {
    // Must come first, because is_number_integer is also true for unsigned numbers, and large ones
    // don't fit the signed read below.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number < 0 ? 1 : static_cast<std::uint64_t>(number);
    }
    if (value.is_string()) return text_limit(value.get_ref<const std::string&>());
    return 1;
}

// A missing path, one that isn't text, and ":memory:" all count as no file, so `threads` applies
// to them.
bool is_duckdb_file(const ProfileTarget& entry) {
    if (entry.type != "duckdb") return false;
    auto path = entry.settings.find("path");
    return path != entry.settings.end() && path->is_string() &&
           path->get_ref<const std::string&>() != ":memory:";
}

}  // namespace

std::uint64_t threads_value_limit(const nlohmann::ordered_json& value) {
    return std::max<std::uint64_t>(given_limit(value), 1);
}

std::uint64_t connection_limit(const Profiles& profiles, std::string_view connection) {
    auto lookup = find_profile(profiles, ProfileRole::connection, connection);
    const auto* found = std::get_if<ProfileEntryFound>(&lookup);
    if (!found || !found->entry) return 1;
    const ProfileTarget& entry = *found->entry;
    if (is_duckdb_file(entry)) return 1;
    auto threads = entry.settings.find("threads");
    return threads == entry.settings.end() ? 1 : threads_value_limit(*threads);
}

QueueLimits queue_limits(const Profiles& profiles, std::vector<std::vector<std::string>> binding_connections,
                         const RunRequest& request) {
    QueueLimits limits;
    limits.binding_connections = std::move(binding_connections);
    for (const auto& connections : limits.binding_connections)
        for (const std::string& connection : connections)
            if (!limits.connection_limits.contains(connection))
                limits.connection_limits[connection] = connection_limit(profiles, connection);
    // A dry run or a check runs one at a time even when the request names a thread count. With
    // neither that nor a count, `max_running` stays empty, meaning unlimited.
    if (request.dry_run || request.check)
        limits.max_running = 1;
    else if (request.threads)
        limits.max_running = std::max<std::uint64_t>(*request.threads, 1);
    return limits;
}

}  // namespace kiv
