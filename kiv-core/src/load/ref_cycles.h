#pragma once
// Cycles of `ref()` calls between `.sql` files. Every set of names that forms a cycle is reported
// once, worded from the first path that closes it when each name is searched from in order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv {

struct RefEdge {
    std::string target;
    std::uint64_t line = 0;  // of the call
};

// A `.sql` name to its `ref()` targets that are `.sql` names, in the order found.
using RefGraph = std::map<std::string, std::vector<RefEdge>>;

struct RefCycle {
    std::vector<std::string> names;  // in path order, the closing name again at the end
    std::string closing_name;        // the name whose call closes the cycle
    std::uint64_t line = 0;          // of that call
};

struct RefCycleSearch {
    std::vector<RefCycle> cycles;
    // True when the search stopped at one of its limits before every path was followed.
    bool stopped = false;
};

struct RefCycleLimits {
    std::size_t max_cycles = 100;
    std::size_t max_steps = 1'000'000;
};

// The cycles in the order of a depth-first search from each name in order that follows every
// path without a repeated name. Components are found first, so that a path that leaves a
// component, which can never come back, is searched only once from where it enters.
RefCycleSearch find_ref_cycles(const RefGraph& graph, const RefCycleLimits& limits = {});

}  // namespace kiv
