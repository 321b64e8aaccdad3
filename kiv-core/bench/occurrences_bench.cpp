// A year of firings of a busy cron timing and of a complex rule timing, expanded into instants
// of Europe/Berlin: generation, `except`, landing in the zone, window and sorting.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/schedules/expand.h"

namespace {

void expand_year(benchmark::State& state, const char* timing_text) {
    const auto timing = nlohmann::ordered_json::parse(timing_text);
    const auto zone = *kiv::dates::parse_timezone("Europe/Berlin");
    const kiv::dates::Instant from{1704067200, 0};  // 2024-01-01T00:00:00Z
    const kiv::dates::Instant to{1735689600, 0};    // 2025-01-01T00:00:00Z
    std::size_t instants = 0;
    for (auto _ : state) {
        const auto list = kiv::expand_one_schedule(timing, zone, from, to);
        instants = list->size();
        benchmark::DoNotOptimize(instants);
    }
    state.counters["instants"] = static_cast<double>(instants);
}
BENCHMARK_CAPTURE(expand_year, cron_every_five_minutes,
                  R"({"cron": "*/5 * * * *", "except": ["2024-12-25"]})")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_year, rrule_weekdays_every_quarter_hour,
                  R"({"rrule": "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=8,9,10,11,12,13,14,15,16,17;)"
                  R"(BYMINUTE=0,15,30,45", "starting": "2024-01-01"})")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
