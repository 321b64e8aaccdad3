#pragma once
// When the project's reports run: named timings and the schedules that run a report, one of its
// Sets or a selector on a timing, as the loader accepted them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv {

// A recurrence as written: each key the value the file gave, for the schedule checks and the
// expansion into firings.
struct Timing {
    std::optional<nlohmann::ordered_json> cron;
    std::optional<nlohmann::ordered_json> every;
    std::optional<nlohmann::ordered_json> rrule;
    std::optional<nlohmann::ordered_json> starting;
    std::optional<nlohmann::ordered_json> at;
    std::optional<nlohmann::ordered_json> except;
    std::optional<nlohmann::ordered_json> also;
    std::optional<std::string> timezone;  // a checked zone name; a schedule keeps its own instead

    bool operator==(const Timing&) const = default;
};

// A timing of a timings document, with where it was declared.
struct NamedTiming {
    Timing timing;
    std::filesystem::path file;
    std::optional<std::uint64_t> line;
};

struct Schedule {
    std::optional<std::string> select;
    std::optional<std::string> report;
    std::optional<std::string> set;
    std::optional<std::string> timing_name;  // none for an inline timing
    // Its own zone, else its named timing's; none when neither gives one.
    std::optional<std::string> timezone;
    // A copy of the named timing, or the inline keys; empty when the named timing was rejected.
    Timing timing;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::string name;
    std::filesystem::path file;
    std::optional<std::uint64_t> line;
    bool enabled = true;
};

// The recurrence keys that are present, in the order cron, every, rrule, starting, at, except,
// also: what the checks and the expansion read.
nlohmann::ordered_json timing_keys_json(const Timing& timing);

// Letters, digits and `_`, not empty and not starting with a digit.
bool is_valid_schedule_name(std::string_view name);

}  // namespace kiv
