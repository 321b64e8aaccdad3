#include "kiv-core/src/schedules/time_of_day.h"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/fixed_forms.h"
#include "kiv-core/src/schedules/cron_grammar.h"
#include "kiv-core/src/schedules/rrule_grammar.h"
#include "lib/recur/cron.h"
#include "lib/text/digits.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

std::optional<TimeOfDay> at_time(const nlohmann::ordered_json& timing) {
    const auto it = timing.find("at");
    // A missing, mistyped or unreadable `at` comes back as nothing alike, and the fallback to
    // midnight then applies.
    if (it == timing.end() || !it->is_string()) return std::nullopt;
    const auto clock = dates::read_hour_minute(it->get_ref<const std::string&>());
    if (!clock) return std::nullopt;
    return TimeOfDay{clock->hour, clock->minute};
}

std::optional<TimeOfDay> cron_time(std::string_view cron) {
    std::string_view trimmed = text::trim_white_space(cron);
    if (const auto expression = cron_macro_expression(trimmed)) trimmed = *expression;
    const auto fields = recur::split_cron_fields(trimmed);
    if (fields.size() < 2) return std::nullopt;
    // Cron puts the minute first: `30 6 * * *` gives the fields `30` and `6`, so 06:30. The day
    // fields aren't looked at.
    const auto minute = plain_number(fields[0], 59);
    const auto hour = plain_number(fields[1], 23);
    if (!minute || !hour) return std::nullopt;
    return TimeOfDay{static_cast<unsigned>(*hour), static_cast<unsigned>(*minute)};
}

std::optional<TimeOfDay> rrule_time(std::string_view rule, std::optional<TimeOfDay> at) {
    if (validate_rrule(rule)) return std::nullopt;
    const auto parts = split_rrule_parts(rrule_body(rule));
    const std::string* frequency = first_rrule_value(parts, "FREQ");
    const std::string* by_hour = first_rrule_value(parts, "BYHOUR");
    const std::string* by_minute = first_rrule_value(parts, "BYMINUTE");
    const bool sub_daily = frequency != nullptr &&
                           (*frequency == "HOURLY" || *frequency == "MINUTELY" || *frequency == "SECONDLY");
    // An hourly or finer rule without `BYHOUR` isn't tied to one hour.
    if (sub_daily && by_hour == nullptr) return std::nullopt;
    const auto minute = by_minute == nullptr ? std::optional<std::uint64_t>(0) : plain_number(*by_minute, 59);
    // `at` counts only when the rule sets neither part: `FREQ=DAILY` with `at` 06:30 gives 06:30,
    // while `FREQ=DAILY;BYMINUTE=15` gives 00:15 whatever `at` says.
    if (by_hour == nullptr && by_minute == nullptr) return at.value_or(TimeOfDay{});
    const auto hour = by_hour == nullptr ? std::optional<std::uint64_t>(0) : plain_number(*by_hour, 23);
    if (!hour || !minute) return std::nullopt;
    return TimeOfDay{static_cast<unsigned>(*hour), static_cast<unsigned>(*minute)};
}

}  // namespace

std::optional<std::uint64_t> plain_number(std::string_view text, std::uint64_t largest) {
    // One `+` is dropped, so `+5` reads as 5; with `largest` 59, `60` gives nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto value = text::decimal_digits(text);
    if (!value || *value > largest) return std::nullopt;
    return value;
}

std::optional<TimeOfDay> schedule_time_of_day(const nlohmann::ordered_json& timing) {
    const std::optional<TimeOfDay> at = at_time(timing);
    if (const auto cron = timing.find("cron"); cron != timing.end() && cron->is_string()) {
        return cron_time(cron->get_ref<const std::string&>());
    }
    const auto rrule = timing.find("rrule");
    if (rrule == timing.end() || !rrule->is_string()) return at.value_or(TimeOfDay{});
    return rrule_time(rrule->get_ref<const std::string&>(), at);
}

}  // namespace kiv
