// Arbitrary text as a timing's cron expression and as its rule: the checks and the expansion
// must end without a crash, agree with each other, and list ascending instants in the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/schedules/cron_grammar.h"
#include "kiv-core/src/schedules/expand.h"
#include "kiv-core/src/schedules/rrule_grammar.h"
#include "kiv-core/src/schedules/stability.h"
#include "kiv-core/src/schedules/time_of_day.h"
#include "kiv-core/src/schedules/validate.h"

namespace {

void expand_checked(const nlohmann::ordered_json& timing, const kiv::dates::Zone& zone, bool accepted) {
    const kiv::dates::Instant from{1704067200, 0};  // 2024-01-01
    const kiv::dates::Instant to{from.seconds + 20 * 86400, 0};
    const auto instants = kiv::expand_one_schedule(timing, zone, from, to);
    if (!accepted && instants) std::abort();  // what the check refuses, the expansion refuses
    if (!instants) {
        // What the check accepts, the evaluator compiles.
        if (accepted && instants.error().message.starts_with("can't expand cron")) std::abort();
        return;
    }
    for (std::size_t i = 0; i < instants->size(); ++i) {
        if ((*instants)[i] < from || (*instants)[i] >= to) std::abort();
        if (i > 0 && !((*instants)[i - 1] < (*instants)[i])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const kiv::dates::Zone zone = *kiv::dates::parse_timezone("Europe/Berlin");

    nlohmann::ordered_json cron{{"cron", text}};
    kiv::validate_schedule(cron, "a timing", "`cron`, `every` or `rrule`");
    kiv::schedule_time_of_day(cron);
    expand_checked(cron, zone, !kiv::validate_cron(text));

    nlohmann::ordered_json rule{{"rrule", text}, {"starting", "2023-12-30"}, {"at", "02:30"}};
    kiv::validate_schedule(rule, "a timing", "`cron`, `every` or `rrule`");
    kiv::check_schedule_stability(rule);
    kiv::warn_schedule_time(rule);
    kiv::schedule_time_of_day(rule);
    expand_checked(rule, zone, !kiv::validate_rrule(text));
    return 0;
}
