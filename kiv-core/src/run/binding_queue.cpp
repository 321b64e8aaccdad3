/*
 * Decides which binding may start next when bindings share connections with limited slots. The
 * caller picks one with `next_binding`, books it with `take_connection_slots` and later calls
 * `release_connection_slots` with the same connections, or the counts drift. All state is in the
 * queue, which is changed here without any locking.
 */
#include "kiv-core/src/run/binding_queue.h"

#include <algorithm>

namespace kiv {
namespace {

std::uint64_t current_limit(const QueueLimits& limits, const BindingQueue& queue,
                            const std::string& connection) {
    // Until a binding has released the connection once, it has a single slot whatever its limit:
    // with a limit of 4, the first binding uses it alone and others may join after that one is
    // done.
    if (!queue.released.contains(connection)) return 1;
    auto limit = limits.connection_limits.find(connection);
    return limit == limits.connection_limits.end() ? 1 : limit->second;
}

bool has_free_slots(const QueueLimits& limits, const BindingQueue& queue,
                    const std::vector<std::string>& connections) {
    return std::ranges::all_of(connections, [&](const std::string& connection) {
        auto used = queue.in_use.find(connection);
        const std::uint64_t running = used == queue.in_use.end() ? 0 : used->second;
        return running < current_limit(limits, queue, connection);
    });
}

}  // namespace

std::optional<std::size_t> next_binding(const QueueLimits& limits, const BindingQueue& queue) {
    if (limits.max_running && queue.running >= *limits.max_running) return std::nullopt;
    // The lowest index that fits wins, so a binding waiting for a slot does not hold up later
    // ones. One without connections fits at once.
    for (std::size_t binding = 0; binding < queue.taken.size(); ++binding) {
        if (queue.taken[binding]) continue;
        if (has_free_slots(limits, queue, limits.binding_connections[binding])) return binding;
    }
    return std::nullopt;
}

void take_connection_slots(BindingQueue& queue, std::size_t binding,
                           const std::vector<std::string>& connections) {
    queue.taken[binding] = true;
    ++queue.taken_count;
    ++queue.running;
    for (const std::string& connection : connections) ++queue.in_use[connection];
}

void release_connection_slots(BindingQueue& queue, const std::vector<std::string>& connections) {
    --queue.running;
    for (const std::string& connection : connections) {
        --queue.in_use[connection];
        queue.released.insert(connection);
    }
}

// Gives an upper bound, without regard to `max_running`: bindings that need no connection, plus
// the limits of all connections, but no more than there are bindings. With four bindings, one of
// them without connections, and limits of 2 and 3, the sum passes 4 and the result is 4.
std::size_t runnable_at_once(const QueueLimits& limits) {
    std::size_t count = 0;
    for (const auto& connections : limits.binding_connections)
        if (connections.empty()) ++count;
    for (const auto& [connection, limit] : limits.connection_limits) {
        // Each limit is cut to the number of bindings before it is added, so a huge limit cannot
        // overflow the sum.
        count += static_cast<std::size_t>(std::min<std::uint64_t>(limit, limits.binding_connections.size()));
        if (count >= limits.binding_connections.size()) break;
    }
    return std::min(count, limits.binding_connections.size());
}

}  // namespace kiv
