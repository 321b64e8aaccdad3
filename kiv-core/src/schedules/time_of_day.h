#pragma once
// Whether a timing fires at one single time of day, and which: what `also` dates fire at.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct TimeOfDay {
    unsigned hour = 0;
    unsigned minute = 0;

    bool operator==(const TimeOfDay&) const = default;
};

// A cron decides alone (`at` is ignored); a rule by its BYHOUR and BYMINUTE; otherwise `at`,
// or midnight without one.
std::optional<TimeOfDay> schedule_time_of_day(const nlohmann::ordered_json& timing);

// A number written alone: decimal digits with an optional leading `+`, at most `largest`.
std::optional<std::uint64_t> plain_number(std::string_view text, std::uint64_t largest);

}  // namespace kiv
