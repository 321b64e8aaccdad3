// Splitting and classifying a 10 MB SQL script.

#include <benchmark/benchmark.h>

#include <string>

#include "kiv-core/src/sqlsplit/statements.h"

namespace {

// Each block holds semicolons that end no statement: in a nested comment, a string with a doubled
// quote, a quoted identifier and a dollar-quoted body. Whole blocks are appended, so the text may
// pass 10 MiB by less than one block, which the reserve allows for.
std::string ten_megabyte_script() {
    const std::string block =
        "-- daily load\n"
        "create temp table staging as select * from raw.events where day = '2024-01-01';\n"
        "/* keep the /* nested */ note; */ insert into t select 'it''s; fine', \"a;b\" from staging;\n"
        "do $fn$ begin perform 1; end $fn$;\n"
        "with x as (select id, sum(v) as total from staging group by id)\n"
        "select * from x where total > $1 order by total desc;\n";
    std::string text;
    text.reserve(10 * 1024 * 1024 + block.size());
    while (text.size() < 10 * 1024 * 1024) text += block;
    return text;
}

void split_and_classify(benchmark::State& state) {
    std::string text = ten_megabyte_script();
    std::size_t queries = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the queries of one script and doesn't grow
        // with the iterations.
        queries = 0;
        for (const kiv::Statement& s : kiv::split_statements(text)) {
            if (kiv::classify_statement(s.sql) == kiv::StatementKind::Query) ++queries;
        }
        benchmark::DoNotOptimize(queries);
    }
    state.counters["queries"] = static_cast<double>(queries);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(split_and_classify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
