/*
 * Looks at a timing's keys for firings that would shift with the moment of asking or fall finer
 * than whole minutes, and for a time of day left unsaid. Both checks read the rule through the
 * same helper, which yields parts only for a rule the grammar check accepts, so a malformed rule
 * adds no stability problem of its own. The findings are returned as values, and the caller
 * decides how to report them.
 */
#include "kiv-core/src/schedules/stability.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/schedules/time_of_day.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// The parts of the timing's rule when it is a string the rule check accepts.
std::optional<std::vector<RrulePart>> accepted_rule_parts(const Json& timing) {
    const auto rrule = timing.find("rrule");
    if (rrule == timing.end() || !rrule->is_string()) return std::nullopt;
    const std::string& text = rrule->get_ref<const std::string&>();
    // `validate_rrule` returns the problem it found, so a value here means the rule is refused.
    if (validate_rrule(text)) return std::nullopt;
    return split_rrule_parts(rrule_body(text));
}

bool is_one_of(const std::string* value, std::initializer_list<std::string_view> words) {
    // A missing part arrives as null and matches nothing, so callers can pass a lookup straight
    // in.
    if (value == nullptr) return false;
    for (std::string_view word : words) {
        if (*value == word) return true;
    }
    return false;
}

// Why a rule without `starting` would count from whenever one looks, if it would.
std::optional<std::string_view> anchor_reason(const std::vector<RrulePart>& parts) {
    const std::string* interval = first_rrule_value(parts, "INTERVAL");
    if (interval != nullptr) {
        // `INTERVAL=1` skips nothing and needs no anchor; with `INTERVAL=2` the first date decides
        // which periods are kept.
        const auto number = plain_number(*interval, UINT64_MAX);
        if (number && *number > 1) return "`INTERVAL` counts from it";
    }
    if (first_rrule_value(parts, "COUNT") != nullptr) return "`COUNT` counts from it";
    // `FREQ=MONTHLY` alone names no day and is caught; `FREQ=MONTHLY;BYMONTHDAY=1` fixes the day
    // and passes. `DAILY` isn't listed because it has no day to choose.
    const bool day_less = is_one_of(first_rrule_value(parts, "FREQ"), {"WEEKLY", "MONTHLY", "YEARLY"}) &&
                          !first_rrule_value(parts, "BYDAY") && !first_rrule_value(parts, "BYMONTHDAY") &&
                          !first_rrule_value(parts, "BYYEARDAY") && !first_rrule_value(parts, "BYWEEKNO");
    if (day_less) return "the rule takes its day from it";
    return std::nullopt;
}

}  // namespace

std::vector<StabilityProblem> check_schedule_stability(const Json& timing) {
    std::vector<StabilityProblem> out;
    const bool has_starting = timing.contains("starting");
    if (timing.contains("every") && !has_starting) {
        out.push_back(
            {DiagnosticCode::schedule_needs_anchor,
             "`every` needs `starting` (its first date): it counts from it, so its occurrences would "
             "depend on when you look"});
    }
    const auto parts = accepted_rule_parts(timing);
    // Without an accepted rule, only the `every` finding above can apply.
    if (!parts) return out;
    const std::string* frequency = first_rrule_value(*parts, "FREQ");
    // A match implies that `frequency` isn't null, which the dereference in the message relies on.
    if (is_one_of(frequency, {"SECONDLY", "MINUTELY"})) {
        out.push_back(
            {DiagnosticCode::schedule_too_frequent,
             fmt::format("`FREQ={}` is finer than KIV schedules go: use `FREQ=HOURLY` with `BYMINUTE`, "
                         "or a cron expression",
                         *frequency)});
    }
    if (first_rrule_value(*parts, "BYSECOND")) {
        out.push_back({DiagnosticCode::schedule_seconds,
                       "`BYSECOND` isn't supported: schedules fire on whole minutes"});
    }
    if (!has_starting) {
        if (const auto reason = anchor_reason(*parts)) {
            out.push_back(
                {DiagnosticCode::schedule_needs_anchor,
                 fmt::format("this rule needs `starting` (its first date): {}, so its occurrences would "
                             "depend on when you look",
                             *reason)});
        }
    }
    return out;
}

std::optional<std::string> warn_schedule_time(const Json& timing) {
    if (timing.contains("at") || timing.contains("cron")) return std::nullopt;
    if (const auto parts = accepted_rule_parts(timing)) {
        const bool day_or_longer =
            is_one_of(first_rrule_value(*parts, "FREQ"), {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"});
        // An hourly or finer rule has no single time to name, and `BYHOUR` already names one. What
        // falls through to the warning is a daily or longer rule without `BYHOUR`, or a timing
        // with no accepted rule, such as `every`.
        if (!day_or_longer || find_rrule_byhour(*parts)) return std::nullopt;
    }
    return "no time of day is given, so it fires at 00:00 in its timezone; set `at: \"HH:MM\"` to say when";
}

std::optional<std::string> find_rrule_byhour(const std::vector<RrulePart>& parts) {
    if (const std::string* value = first_rrule_value(parts, "BYHOUR")) return *value;
    return std::nullopt;
}

}  // namespace kiv
