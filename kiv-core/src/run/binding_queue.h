#pragma once
// The queue that Binding threads take work from: how many Bindings run at once overall and on
// each connection. A connection serves one Binding alone until one Binding on it has finished.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv {

// Built once before any Binding starts; read-only while the threads run.
struct QueueLimits {
    // For each planned Binding, in plan order, its distinct connections in first-use order.
    std::vector<std::vector<std::string>> binding_connections;
    // At least 1, for every name in `binding_connections`.
    std::map<std::string, std::uint64_t> connection_limits;
    std::optional<std::uint64_t> max_running;  // none: unlimited
};

// Guarded by the queue's mutex.
struct BindingQueue {
    std::vector<bool> taken;
    std::size_t taken_count = 0;
    std::size_t running = 0;
    std::map<std::string, std::uint64_t> in_use;
    std::set<std::string> released;  // connections on which a Binding has finished

    explicit BindingQueue(std::size_t bindings) : taken(bindings, false) {}
    bool all_taken() const { return taken_count == taken.size(); }
};

// The first untaken Binding, in plan order, whose connections all have a free slot; none when
// the run-wide limit is reached or nothing qualifies.
std::optional<std::size_t> next_binding(const QueueLimits& limits, const BindingQueue& queue);
void take_connection_slots(BindingQueue& queue, std::size_t binding,
                           const std::vector<std::string>& connections);
void release_connection_slots(BindingQueue& queue, const std::vector<std::string>& connections);

// How many Bindings can ever run at once: a Binding without connections always can, every other
// one holds a slot of some connection. A threaded run starts no more threads than this.
std::size_t runnable_at_once(const QueueLimits& limits);

}  // namespace kiv
