// A year of a busy cron expression and of a complex recurrence rule. The peers run the same
// rules in bench/compare_peers.py, which starts this program too.
#include <benchmark/benchmark.h>

#include "lib/recur/cron.h"
#include "lib/recur/rrule.h"

namespace {

const recur::LocalSeconds year_start = recur::local_seconds(recur::DateTime{recur::Date{2024, 1, 1}});
const recur::LocalSeconds year_end =
    recur::local_seconds(recur::DateTime{recur::Date{2024, 12, 31}, 23, 59, 59});

// The expression is compiled once, outside the timed loop, so only the search for firings is
// measured.
void cron_year(benchmark::State& state, const char* text) {
    const auto cron = recur::compile_cron(text, recur::CronDays::MatchBoth);
    std::size_t firings = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the firings of one year and not their sum
        // over all passes.
        firings = 0;
        recur::LocalSeconds t = year_start;
        while (const auto next = recur::next_cron_time(*cron, t, year_end)) {
            ++firings;
            // The search goes on one second after the firing, so that it moves past the one just
            // found.
            t = *next + 1;
        }
        benchmark::DoNotOptimize(firings);
    }
    state.counters["firings"] = static_cast<double>(firings);
}
// 288 firings a day over the 366 days of 2024 make 105408.
BENCHMARK_CAPTURE(cron_year, every_five_minutes, "*/5 * * * *")->Unit(benchmark::kMillisecond);
// Four firings in each of 11 hours make 44 a weekday; 2024 has 262 weekdays, so 11528.
BENCHMARK_CAPTURE(cron_year, office_hours, "0,15,30,45 8-18 * * MON-FRI")->Unit(benchmark::kMillisecond);

// Unlike cron_year, each pass builds the year's whole list in one call.
void rrule_year(benchmark::State& state, const char* text) {
    const auto recurrence = recur::parse_recurrence(text);
    std::size_t occurrences = 0;
    for (auto _ : state) {
        const auto list = recur::list_occurrences(*recurrence, year_start, year_end, 1000000);
        occurrences = list->times.size();
        benchmark::DoNotOptimize(occurrences);
    }
    state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK_CAPTURE(rrule_year, every_five_minutes, "DTSTART:20240101T000000\nRRULE:FREQ=MINUTELY;INTERVAL=5")
    ->Unit(benchmark::kMillisecond);
// In RFC 5545 BYSETPOS picks from the month's full set after the hours and minutes are applied.
// That leaves 08:00 on the first weekday and 17:30 on the last, 24 in the year.
BENCHMARK_CAPTURE(rrule_year, complex,
                  "DTSTART:20240101T000000\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1;"
                  "BYHOUR=8,12,17;BYMINUTE=0,30")
    ->Unit(benchmark::kMillisecond);
// Ten hours with four times each make 40 a weekday, or 10480 over the year's 262 weekdays.
BENCHMARK_CAPTURE(
    rrule_year, weekdays_every_quarter_hour,
    "DTSTART:20240101T000000\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=8,9,10,11,12,13,14,15,16,17;"
    "BYMINUTE=0,15,30,45")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
