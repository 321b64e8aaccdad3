// Reading a generated 20 MB project-like YAML file into the node tree.
//   yaml-benchmark --generate FILE   writes the file and exits
//   yaml-benchmark [FILE] [benchmark flags]   reads FILE (generated in memory when absent)
// compare_pyyaml.py runs both and reports the ratio to PyYAML's CSafeLoader on the same file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "lib/yaml/reader.h"

namespace {

constexpr std::size_t target_bytes = 20 * 1024 * 1024;

std::string report_text(std::size_t i) {
    return fmt::format(
        R"(  - name: report_{0:06}
    description: "Monthly revenue by region and product line, number {0}"
    connection: warehouse_{1}
    schedule: "0 7 * * 1-5"
    enabled: true
    retries: {2}
    tags: [finance, daily, region_{1}]
    queries:
      - name: revenue
        sql: |
          select region, product, sum(amount) as amount
          from sales
          where day >= '{{{{ run.date }}}}' and shop = {0}
          group by region, product
        tabname: Revenue
      - costs
      - name: margin
        sql: select * from margin where report = {0}
    output:
      - format: xlsx
        template: templates/monthly_{1}.xlsx
        destinations:
          - {{type: local, path: out/{0}/}}
          - type: email
            to: [finance@example.com, "ops+{0}@example.com"]
            subject: Revenue for {{{{ run.date }}}}
    vars: {{region: EU, limit: {0}, ratio: 0.25, active: true, since: 2027-01-01, at: "07:00", code: 0755}}
)",
        i, i % 17, i % 5);
}

std::string generate() {
    std::string text =
        "# A generated project-like file.\n"
        "x-defaults: &defaults\n  retries: 3\n  timeout: 600\n  tags: [finance, daily]\n"
        "defaults:\n  <<: *defaults\n  owner: analytics\n"
        "reports:\n";
    for (std::size_t i = 0; text.size() < target_bytes; ++i) text += report_text(i);
    return text;
}

// The sizes of a 20 MB file are far beyond a configuration file's limits; only they are lifted.
yaml::Limits bench_limits() {
    yaml::Limits limits;
    limits.nodes = std::numeric_limits<std::uint64_t>::max();
    limits.events = std::numeric_limits<std::uint64_t>::max();
    return limits;
}

std::string& input() {
    static std::string text;
    return text;
}

void read_into_nodes(benchmark::State& state) {
    const yaml::Limits limits = bench_limits();
    for (auto _ : state) {
        auto node = yaml::parse(input(), limits);
        if (!node) {
            state.SkipWithError(node.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(node->entries.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}
BENCHMARK(read_into_nodes)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        std::ofstream(argv[2], std::ios::binary) << generate();
        return 0;
    }
    if (argc >= 2 && argv[1][0] != '-') {
        std::ifstream file(argv[1], std::ios::binary);
        std::stringstream buffer;
        buffer << file.rdbuf();
        input() = buffer.str();
        --argc;
        ++argv;
        argv[0] = argv[-1];
    } else {
        input() = generate();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
