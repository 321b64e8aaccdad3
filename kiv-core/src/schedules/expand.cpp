/*
 * Turns one schedule's timing into the instants at which it fires inside a window. The timing's
 * generator (cron, rrule or every) yields local times over a widened window, `except` removes
 * dates and `also` adds some, and localize_skip_gap then places each in the zone. The exact window
 * is applied only after that, since a local time can't be compared with it. The result is sorted
 * and stripped of duplicates at the end.
 */
#include "kiv-core/src/schedules/expand.h"

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/fixed_forms.h"
#include "kiv-core/src/schedules/cron_firings.h"
#include "kiv-core/src/schedules/localize.h"
#include "kiv-core/src/schedules/rrule_firings.h"
#include "kiv-core/src/schedules/time_of_day.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;
using Firings = std::vector<recur::LocalSeconds>;

const std::string* text_key(const Json& timing, const char* key) {
    const auto it = timing.find(key);
    return it != timing.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The items of a list that read as dates; every other item is passed over.
std::set<dates::Day> date_list(const Json& timing, const char* key) {
    std::set<dates::Day> days;
    const auto it = timing.find(key);
    if (it == timing.end() || !it->is_array()) return days;
    for (const Json& item : *it) {
        if (!item.is_string()) continue;
        if (const auto day = dates::read_dashed_date(item.get_ref<const std::string&>())) days.insert(*day);
    }
    return days;
}

// Rewrites `every` as a recurrence rule and leaves the listing to expand_rrule: {"weeks": 2}
// becomes FREQ=WEEKLY;INTERVAL=2. Only the object's first key is read.
base::Result<Firings> expand_every(const Json& timing, std::optional<dates::Day> starting,
                                   std::optional<dates::ClockTime> at, recur::LocalSeconds lo,
                                   recur::LocalSeconds hi) {
    const auto every = timing.find("every");
    if (every == timing.end() || !every->is_object()) {
        return base::fail("a schedule needs one of `cron`, `every` or `rrule`");
    }
    if (every->empty()) return base::fail("`every` has no unit");
    const std::string& unit = every->begin().key();
    const Json& count = every->begin().value();
    const char* frequency = unit == "days"     ? "DAILY"
                            : unit == "weeks"  ? "WEEKLY"
                            : unit == "months" ? "MONTHLY"
                                               : nullptr;
    if (frequency == nullptr) return base::fail(fmt::format("unknown `every` unit `{}`", unit));
    if (!starting) return base::fail("`every` needs `starting`");
    std::uint64_t interval = 1;
    // A count that is negative or no integer leaves the interval at 1. The signed test below also
    // admits non-negative counts stored as signed integers; an unsigned count too large for it has
    // already been taken here.
    if (count.is_number_unsigned()) interval = count.get<std::uint64_t>();
    if (count.is_number_integer() && count.get<std::int64_t>() >= 0) interval = count.get<std::uint64_t>();
    return expand_rrule(fmt::format("FREQ={};INTERVAL={}", frequency, interval), starting, at, lo, hi);
}

}  // namespace

base::Result<std::vector<dates::Instant>> expand_one_schedule(const Json& timing, const dates::Zone& zone,
                                                              dates::Instant from, dates::Instant to) {
    const recur::LocalSeconds lo = from.seconds - window_margin_seconds;
    const recur::LocalSeconds hi = to.seconds + window_margin_seconds;
    const std::string* starting_text = text_key(timing, "starting");
    const std::string* at_text = text_key(timing, "at");
    // A date or time that can't be read counts as absent, so `every` with a malformed `starting`
    // is refused as if it had none.
    const auto starting = starting_text ? dates::read_dashed_date(*starting_text) : std::nullopt;
    const auto at = at_text ? dates::read_hour_minute(*at_text) : std::nullopt;

    base::Result<Firings> generated = Firings{};
    // The order decides when a timing has several generators: `cron` wins over `rrule`, and
    // `rrule` over `every`. A cron gets neither `starting` nor `at`.
    if (const std::string* cron = text_key(timing, "cron")) {
        generated = expand_cron(*cron, lo, hi);
    } else if (const std::string* rrule = text_key(timing, "rrule")) {
        generated = expand_rrule(*rrule, starting, at, lo, hi);
    } else {
        generated = expand_every(timing, starting, at, lo, hi);
    }
    if (!generated) return std::unexpected(generated.error());
    Firings firings = std::move(*generated);

    const std::set<dates::Day> except = date_list(timing, "except");
    std::erase_if(firings, [&](recur::LocalSeconds t) {
        // Dates are compared by local day, so a firing at 23:30 is dropped by its wall-clock date,
        // whatever its date in UTC.
        return except.contains(recur::floor_div(t, recur::seconds_per_day));
    });
    const std::set<dates::Day> also = date_list(timing, "also");
    if (!also.empty()) {
        const auto time = schedule_time_of_day(timing);
        if (!time) return base::fail("`also` needs a schedule that fires at one time of day");
        // These are added after `except` has been applied, so a date in both lists still fires.
        // With a time of 06:30, each day's start gains 6 * 3600 + 30 * 60 = 23400 seconds.
        for (const dates::Day day : also) {
            firings.push_back(day * recur::seconds_per_day + time->hour * 3600 + time->minute * 60);
        }
    }

    // Two local firings may land on one instant (both ends of a gap): it counts once.
    std::vector<dates::Instant> instants;
    for (const recur::LocalSeconds local : firings) {
        const dates::Instant instant = localize_skip_gap(local, zone);
        // Drops what only the margin brought in. The end is excluded, so of two adjoining windows
        // just the later one lists a firing on their border.
        if (instant >= from && instant < to) instants.push_back(instant);
    }
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    return instants;
}

}  // namespace kiv
