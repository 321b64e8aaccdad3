// Reading generated YAML files into the node tree:
// - a 20 MB project-like file;
// - an anchors file: shared queries (long SQL texts), defaults and destination lists, each
//   defined once under an anchor and reused through aliases by ten reports, as far as the alias
//   limits allow (ten aliases per anchor, 50,000 aliases, the replay budget).
//   yaml-benchmark --generate FILE            writes the project-like file and exits
//   yaml-benchmark --generate-anchors FILE    writes the anchors file and exits
//   yaml-benchmark [FILE] [benchmark flags]   reads FILE (the project-like file made in memory
//                                             when absent)
// compare_pyyaml.py runs both and reports the ratio to PyYAML's CSafeLoader on the same files.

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

// The queries of one group of the anchors file, each with a long SQL text.
std::string anchored_queries_text(std::size_t g) {
    std::string text;
    for (std::string_view measure :
         {"revenue", "costs", "returns", "discounts", "refunds", "shipping", "taxes", "fees"}) {
        text += fmt::format(
            R"(      - name: {0}
        tabname: {0}_{1}
        sql: |
          -- {0} of region {1} by product line and month, against the year before.
          with current_year as (
            select f.region, f.product_line, date_trunc('month', f.booked_at) as month,
                   sum(f.{0}) as {0}, count(*) as bookings
            from warehouse.finance_facts as f
            where f.region = 'region_{1}' and f.booked_at >= '{{{{ run.date }}}}'::date - interval '12 months'
            group by 1, 2, 3
          ), last_year as (
            select f.region, f.product_line, date_trunc('month', f.booked_at) + interval '12 months' as month,
                   sum(f.{0}) as {0}
            from warehouse.finance_facts as f
            where f.region = 'region_{1}' and f.booked_at >= '{{{{ run.date }}}}'::date - interval '24 months'
              and f.booked_at < '{{{{ run.date }}}}'::date - interval '12 months'
            group by 1, 2, 3
          )
          select c.region, c.product_line, c.month, c.{0}, c.bookings,
                 coalesce(l.{0}, 0) as {0}_last_year,
                 round((c.{0} - coalesce(l.{0}, 0)) / nullif(l.{0}, 0), 4) as change
          from current_year as c
          left join last_year as l using (region, product_line, month)
          order by c.month desc, c.{0} desc
)",
            measure, g % 40);
    }
    return text;
}

// One group of the anchors file: a list of queries, a defaults map and a destination list, each
// anchored once, and a base map that aliases them and that thirty reports merge in.
std::string anchor_group_text(std::size_t g) {
    std::string text = fmt::format("  - group: {}\n    queries: &q{}\n", g, g);
    text += anchored_queries_text(g);
    text += fmt::format(
        R"(    defaults: &d{0}
      connection: warehouse_{2}
      schedule: "0 7 * * 1-5"
      retries: 3
      timeout: 600
      owner: finance-{1}@example.com
      tags: [finance, monthly, region_{1}]
    destinations: &t{0}
      - type: email
        to: [finance-{1}@example.com, controlling@example.com]
        subject: Monthly figures of region {1}
        body: The monthly figures of region {1} are attached; they cover the last twelve months.
      - type: local
        path: out/region_{1}/
    base: &b{0}
      <<: *d{0}
      queries: *q{0}
      destinations: *t{0}
    reports:
)",
        g, g % 40, g % 7);
    for (std::size_t r = 0; r < 30; ++r) {
        text += fmt::format(
            R"(      - name: figures_{0}_{1}
        <<: *b{0}
        description: Figures of region {2}, product line {1}
)",
            g, r, g % 40);
    }
    return text;
}

// As many groups as the replay budget of 1,000,000 events allows (about 2,900 a group).
std::string generate_anchors() {
    std::string text = "# A generated file of anchored queries, defaults and destinations.\ngroups:\n";
    for (std::size_t g = 0; g < 320; ++g) text += anchor_group_text(g);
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
    if (argc == 3 && std::strcmp(argv[1], "--generate-anchors") == 0) {
        std::ofstream(argv[2], std::ios::binary) << generate_anchors();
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
