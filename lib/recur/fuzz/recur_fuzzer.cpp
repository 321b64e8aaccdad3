// Arbitrary text as a cron expression and as a recurrence: compiling, parsing and listing must
// end without a crash, and every list must ascend inside its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/recur/cron.h"
#include "lib/recur/rrule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const recur::LocalSeconds from = recur::local_seconds(recur::DateTime{recur::Date{2024, 1, 1}});
    const recur::LocalSeconds to = from + 40 * recur::seconds_per_day;

    for (const auto days : {recur::CronDays::MatchBoth, recur::CronDays::MatchEither}) {
        const auto cron = recur::compile_cron(text, days);
        if (!cron) continue;
        recur::LocalSeconds t = from;
        for (int i = 0; i < 200; ++i) {
            const auto next = recur::next_cron_time(*cron, t, to);
            if (!next) break;
            if (*next < t || *next > to || *next % 60 != 0) std::abort();
            t = *next + 1;
        }
    }

    const auto recurrence = recur::parse_recurrence(text);
    if (recurrence) {
        const auto list = recur::list_occurrences(*recurrence, from, to, 500, 200000);
        if (list) {
            recur::LocalSeconds last = from - 1;
            for (const recur::LocalSeconds t : list->times) {
                if (t <= last || t > to) std::abort();
                last = t;
            }
        }
    }
    return 0;
}
