// The cycle search of `ref()` calls on a dense web: 30 `.sql` files, each calling every other.
// A search of every path would never end here; the bounded one stops at its limit.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kiv-core/src/load/ref_cycles.h"

namespace {

kiv::RefGraph dense_graph(int count) {
    kiv::RefGraph graph;
    for (int from = 0; from < count; ++from) {
        auto& edges = graph[fmt::format("s{:02}", from)];
        for (int to = 0; to < count; ++to) {
            if (to != from) edges.push_back({fmt::format("s{:02}", to), static_cast<std::uint64_t>(to + 1)});
        }
    }
    return graph;
}

void BM_DenseRefGraph(benchmark::State& state) {
    const kiv::RefGraph graph = dense_graph(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const kiv::RefCycleSearch search = kiv::find_ref_cycles(graph);
        benchmark::DoNotOptimize(search.cycles.data());
    }
}
BENCHMARK(BM_DenseRefGraph)->Arg(30)->Unit(benchmark::kMicrosecond);

// A chain of 30 two-file cycles: every cycle is found and none is cut.
void BM_ChainOfSmallCycles(benchmark::State& state) {
    kiv::RefGraph graph;
    for (int i = 0; i < 60; i += 2) {
        graph[fmt::format("c{:02}", i)] = {{fmt::format("c{:02}", i + 1), 1},
                                           {fmt::format("c{:02}", i + 2), 2}};
        graph[fmt::format("c{:02}", i + 1)] = {{fmt::format("c{:02}", i), 1}};
    }
    for (auto _ : state) {
        const kiv::RefCycleSearch search = kiv::find_ref_cycles(graph);
        benchmark::DoNotOptimize(search.cycles.data());
    }
}
BENCHMARK(BM_ChainOfSmallCycles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
