// Parsing speed over the query corpus of each dialect, a few thousand queries per run.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lib/sql/parser.h"
#include "lib/sql/visitor.h"

namespace {

// The semicolon after each copy keeps its last query from running into the first query of the
// next.
std::string corpus_script(const char* file, std::size_t copies) {
    std::ifstream in(std::string(KIV_SOURCE_DIR) + "/lib/sql/tests/corpus/" + file);
    std::stringstream one;
    one << in.rdbuf();
    std::string text;
    for (std::size_t i = 0; i < copies; ++i) text += one.str() + ";\n";
    return text;
}

struct CallCounter : sql::Visitor {
    std::size_t calls = 0;
    sql::Walk function(const sql::Expr&) override {
        ++calls;
        return sql::Walk::go_on;
    }
};

// Times parsing together with a walk over the resulting trees. The text is built before the loop,
// so reading the file doesn't count, and a parse error ends the benchmark with its message.
void parse_corpus(benchmark::State& state, const char* file, sql::Dialect dialect) {
    std::string text = corpus_script(file, 200);  // 200 copies of 10 to 20 queries each
    std::size_t statements = 0;
    for (auto _ : state) {
        auto parsed = sql::parse_statements(text, dialect);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            return;
        }
        CallCounter counter;
        for (const sql::Statement& s : *parsed) sql::walk(s, counter);
        statements = parsed->size();
        // Makes the count look used, so the compiler can't drop the walk as dead work.
        benchmark::DoNotOptimize(counter.calls);
    }
    // The number of statements in one pass, not a sum over the iterations.
    state.counters["queries"] = static_cast<double>(statements);
    // Total bytes over all iterations, from which the library works out bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The second argument only names the run, shown as `parse_corpus/generic`; those after it go to
// parse_corpus.
BENCHMARK_CAPTURE(parse_corpus, generic, "generic.sql", sql::Dialect::Generic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_corpus, postgres, "postgres.sql", sql::Dialect::Postgres)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_corpus, duckdb, "duckdb.sql", sql::Dialect::DuckDb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_corpus, databricks, "databricks.sql", sql::Dialect::Databricks)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
