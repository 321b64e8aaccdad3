#pragma once
// The small steps the project commands share between the command line and their work: the
// scheduled instant and run date from the environment, the time zone and its origin, and the
// runs to keep.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-core/src/dates/utc_time.h"
#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/target/environment.h"

namespace kiv {

struct ValueWithOrigin {
    std::string value;
    std::string origin;  // the flag's name or the variable's
};

// An IANA zone name, spelt exactly.
std::expected<cctz::time_zone, std::string> parse_timezone(std::string_view name);

// `YYYY-MM-DD`, `T`, `t` or a blank, `HH:MM:SS`, optional fraction, then `Z` or `±HH:MM`.
std::optional<dates::Instant> parse_rfc3339_instant(std::string_view text);
// The same on the system clock, whose range is narrower: an instant outside it is none.
std::optional<dates::UtcInstant> parse_rfc3339(std::string_view text);

// KIV_RUN_AT: none when unset or empty, the instant, or the error text naming the value.
std::expected<std::optional<dates::UtcInstant>, std::string> read_run_at_env();
// KIV_RUN_DATE as `%Y-%m-%d`; anything else counts as unset here, since the commands that use it
// have refused such a value at their start (`run_date_env_error`).
std::optional<dates::Ymd> read_run_date_env();
// The error text for a KIV_RUN_DATE that is set, not empty and no date, naming the value.
std::optional<std::string> run_date_env_error();
std::optional<dates::Ymd> parse_date(std::string_view text);
dates::Ymd utc_today();

std::optional<ValueWithOrigin> resolve_timezone_flag(const ProjectArgs& args);

// `--keep-runs`, else KIV_KEEP_RUNS: a whole number of 1 or more, none when neither is given.
std::expected<std::optional<std::uint64_t>, std::string> resolve_keep_runs(
    const std::optional<std::string>& flag);

// `--threads`, else KIV_THREADS, by the same rule.
std::expected<std::optional<std::uint64_t>, std::string> resolve_threads(
    const std::optional<std::string>& flag);

// `--timeout`, else KIV_RUN_TIMEOUT, else the project's own; none for no time-out. A value that
// is no duration, or zero, is refused.
std::expected<std::optional<std::chrono::nanoseconds>, std::string> resolve_run_timeout(
    const std::optional<std::string>& flag, std::optional<std::chrono::nanoseconds> project_timeout);

// " while running sales" or " while running sales (Set emea)".
std::string while_running_suffix(std::string_view report, const std::optional<std::string>& set);
bool has_schedule(const std::vector<std::string>& schedule_names, std::string_view name);
// "{folder} (from {origin})" with ", not found" inside when there is no profiles.yml.
std::string describe_setting_origin(const std::filesystem::path& folder, std::string_view origin, bool found);

// What a project command hands to the project load besides the project folder. The recorded
// time settings join it when the run engine's settings collection exists.
struct ProjectLoadOptions {
    std::optional<std::filesystem::path> profiles_dir;
    std::optional<std::string> target;
    std::optional<std::string> target_path;
    std::optional<std::string> timezone;
    std::map<std::string, std::string> vars;  // a name given twice keeps the later value
    std::optional<dates::Ymd> run_date;
    std::optional<dates::UtcInstant> run_at;
};

ProjectLoadOptions project_load_options(const ProjectArgs& args);

}  // namespace kiv
