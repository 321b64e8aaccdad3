/*
 * Finds cycles in a graph of names and reports each set of names once. index_graph replaces names
 * by numbers, find_components groups the nodes that can reach each other, and CycleSearch walks
 * paths depth first, closing a cycle when an edge leads back onto the current path. The components
 * let the walk search what lies beyond a component only once. Both walks keep their own stacks
 * instead of recursing, so a long chain of names cannot overflow the call stack.
 */
#include "kiv-core/src/load/ref_cycles.h"

#include <algorithm>
#include <set>

namespace kiv {
namespace {

// Stands for no number in several roles: an edge without a target node, a node not yet visited,
// and a node that is not on the path.
constexpr std::size_t none = static_cast<std::size_t>(-1);

struct Edge {
    std::size_t target = none;  // none: a name without calls of its own, which ends the edge
    std::uint64_t line = 0;
};

struct Graph {
    std::vector<std::string> names;
    std::vector<std::vector<Edge>> edges;
};

// Numbers follow the sorted order of the map, so a search by rising number goes through the names
// in order. All ids are given out before the edges are translated, because an edge may point to a
// name that comes later.
Graph index_graph(const RefGraph& graph) {
    Graph indexed;
    std::map<std::string, std::size_t> ids;
    for (const auto& [name, edges] : graph) {
        ids.emplace(name, indexed.names.size());
        indexed.names.push_back(name);
    }
    indexed.edges.resize(indexed.names.size());
    std::size_t node = 0;
    for (const auto& [name, edges] : graph) {
        for (const RefEdge& edge : edges) {
            auto found = ids.find(edge.target);
            indexed.edges[node].push_back({found == ids.end() ? none : found->second, edge.line});
        }
        ++node;
    }
    return indexed;
}

// Tarjan's strongly connected components, without recursion; gives each node its component.
std::vector<std::size_t> find_components(const Graph& graph) {
    const std::size_t count = graph.names.size();
    std::vector<std::size_t> index(count, none), low(count, 0), component(count, none);
    std::vector<bool> on_stack(count, false);
    std::vector<std::size_t> stack;
    std::size_t next_index = 0, next_component = 0;
    struct Frame {
        std::size_t node;
        std::size_t edge;
    };
    for (std::size_t start = 0; start < count; ++start) {
        if (index[start] != none) continue;
        std::vector<Frame> frames{{start, 0}};
        index[start] = low[start] = next_index++;
        stack.push_back(start);
        on_stack[start] = true;
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const std::vector<Edge>& edges = graph.edges[frame.node];
            if (frame.edge < edges.size()) {
                // The edge is counted off before a frame may be pushed: push_back can move the
                // frames and leave `frame` dangling, so it is not used after that.
                const std::size_t target = edges[frame.edge++].target;
                if (target == none) continue;
                if (index[target] == none) {
                    index[target] = low[target] = next_index++;
                    stack.push_back(target);
                    on_stack[target] = true;
                    frames.push_back({target, 0});
                } else if (on_stack[target]) {
                    // Only nodes still on the stack count. One that has left it belongs to a
                    // finished component and must not lower this value.
                    low[frame.node] = std::min(low[frame.node], index[target]);
                }
                continue;
            }
            const std::size_t node = frame.node;
            frames.pop_back();
            if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[node]);
            // A node that reaches nothing earlier than itself is the root of its component, and
            // the members are what lies on the stack from it upwards.
            if (low[node] != index[node]) continue;
            for (std::size_t member = none; member != node;) {
                member = stack.back();
                stack.pop_back();
                on_stack[member] = false;
                component[member] = next_component;
            }
            ++next_component;
        }
    }
    return component;
}

// Keeps references to the graph and the limits, which must outlive it. The result is moved out by
// run, so an object serves for one run.
class CycleSearch {
  public:
    CycleSearch(const Graph& graph, const RefCycleLimits& limits)
        : graph_(graph),
          limits_(limits),
          component_(find_components(graph)),
          position_(graph.names.size(), none),
          searched_(graph.names.size(), false) {}

    RefCycleSearch run() {
        for (std::size_t start = 0; start < graph_.names.size() && !result_.stopped; ++start) {
            if (!searched_[start]) search_from(start);
        }
        return std::move(result_);
    }

  private:
    struct Frame {
        std::size_t node;
        std::size_t edge = 0;
        // Entered from another component: its subtree is what a search from it alone finds.
        bool fresh = false;
    };

    void search_from(std::size_t start) {
        push(start, true);
        while (!frames_.empty() && !result_.stopped) {
            Frame& frame = frames_.back();
            const std::vector<Edge>& edges = graph_.edges[frame.node];
            if (frame.edge == edges.size()) {
                pop();
                continue;
            }
            // Counts edges over the whole run, not per start. Within a component the number of
            // paths can grow exponentially, and this bound ends such a search.
            if (++steps_ > limits_.max_steps) {
                result_.stopped = true;
                break;
            }
            const Edge& edge = edges[frame.edge++];
            follow(frame.node, edge);
        }
        while (!frames_.empty()) pop();
    }

    void follow(std::size_t from, const Edge& edge) {
        if (edge.target == none) return;
        if (position_[edge.target] != none) {
            close_cycle(from, edge);
            return;
        }
        // A path that leaves its component never comes back to a name on it, so what lies
        // beyond is searched once, from where it is first entered.
        const bool crosses = component_[edge.target] != component_[from];
        // Inside a component a searched name is entered again, since another path through it may
        // close a different cycle.
        if (crosses && searched_[edge.target]) return;
        push(edge.target, crosses);
    }

    void close_cycle(std::size_t from, const Edge& edge) {
        std::vector<std::string> names;
        // The path before the target only leads to the cycle and is left out. With path a, b, c
        // and an edge from c to b, the names are b, c, and b is added again at the end.
        for (std::size_t i = position_[edge.target]; i < path_.size(); ++i)
            names.push_back(graph_.names[path_[i]]);
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        if (reported_.contains(sorted)) return;
        // Tested after the duplicate check, so exactly `max_cycles` cycles do not set `stopped`;
        // one more distinct cycle does.
        if (result_.cycles.size() == limits_.max_cycles) {
            result_.stopped = true;
            return;
        }
        reported_.insert(std::move(sorted));
        names.push_back(graph_.names[edge.target]);
        result_.cycles.push_back({std::move(names), graph_.names[from], edge.line});
    }

    void push(std::size_t node, bool fresh) {
        position_[node] = path_.size();
        path_.push_back(node);
        frames_.push_back({node, 0, fresh});
    }

    void pop() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        path_.pop_back();
        position_[frame.node] = none;
        // A node entered within its component is not marked, because names already on the path cut
        // its search short. After a stop nothing is marked, as the subtree was not finished.
        if (frame.fresh && !result_.stopped) searched_[frame.node] = true;
    }

    const Graph& graph_;
    const RefCycleLimits& limits_;
    std::vector<std::size_t> component_;
    std::vector<std::size_t> position_;  // on the path, or none
    std::vector<bool> searched_;
    std::vector<std::size_t> path_;
    std::vector<Frame> frames_;
    std::set<std::vector<std::string>> reported_;
    std::size_t steps_ = 0;
    RefCycleSearch result_;
};

}  // namespace

RefCycleSearch find_ref_cycles(const RefGraph& graph, const RefCycleLimits& limits) {
    const Graph indexed = index_graph(graph);
    return CycleSearch(indexed, limits).run();
}

}  // namespace kiv
