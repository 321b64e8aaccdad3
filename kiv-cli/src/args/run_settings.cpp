/*
 * Settles the settings of a run that can come from a flag, an environment variable or the project,
 * and parses their texts. The resolve functions look a value up together with a description of its
 * origin, so that a refusal can say where the bad text came from. Dates and instants have strict
 * parsers that return none on bad input, and the environment readers build on them.
 * project_load_options gathers the results into the options for loading a project.
 */
#include "kiv-cli/src/args/run_settings.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/fixed_forms.h"
#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/load/settings_provenance.h"
#include "kiv-protocol/src/delivery/delivery_options.h"
#include "lib/cli/values.h"
#include "lib/text/digits.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

// Replaces the source that flag_or_env reports with its description in words, which the error
// messages below put first.
std::optional<ValueWithOrigin> flag_or_env_with_origin(const std::optional<std::string>& flag,
                                                       std::string_view flag_name, const char* variable) {
    auto found = flag_or_env(flag, flag_name, variable);
    if (!found) return std::nullopt;
    return ValueWithOrigin{std::move(found->value), describe_setting_source(found->source)};
}

}  // namespace

std::expected<cctz::time_zone, std::string> parse_timezone(std::string_view name) {
    // The zone database's own names only, so that no text reaches the file system as a path.
    auto zone = dates::parse_timezone(name);
    if (!zone)
        return std::unexpected(
            fmt::format("`{}` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`", name));
    return zone->tz;
}

// Goes through a day count: the text is read to a number of days, which is then turned back into
// year, month and day.
std::optional<dates::Ymd> parse_date(std::string_view text) {
    const auto day = dates::read_dashed_date(text);
    if (!day) return std::nullopt;
    return dates::civil_from_days(*day);
}

std::optional<dates::Instant> parse_rfc3339_instant(std::string_view text) {
    // The shortest accepted form, `2026-09-01T06:00:00Z`, has 20 characters. This check is also
    // what makes the fixed positions up to text[19] below readable.
    if (text.size() < 20) return std::nullopt;
    auto date = parse_date(text.substr(0, 10));
    const char separator = text[10];
    if (!date || (separator != 'T' && separator != 't' && separator != ' ')) return std::nullopt;
    auto hour = text::fixed_digits(text, 11, 2);
    auto minute = text::fixed_digits(text, 14, 2);
    auto second = text::fixed_digits(text, 17, 2);
    if (!hour || !minute || !second || text[13] != ':' || text[16] != ':') return std::nullopt;
    // A second of 60 is refused, so leap seconds aren't accepted.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        // The first fraction digit counts 100,000,000 ns and each further one a tenth of that:
        // `.25` gives 200,000,000 + 50,000,000. After nine digits the scale is 0, so further
        // digits are consumed but add nothing.
        std::int64_t scale = 100000000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point must be followed by at least one digit.
        if (pos == start) return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    // Whatever is left must be the zone and nothing more; an empty rest fails the length test
    // below, so a time without a zone is refused.
    const std::string_view zone = text.substr(pos);
    if (zone != "Z" && zone != "z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        auto oh = text::fixed_digits(zone, 1, 2);
        auto om = text::fixed_digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The sign applies to hours and minutes together: `-03:30` is -(3 * 60 + 30) = -210
        // minutes.
        offset_minutes = static_cast<std::int64_t>(*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
    }
    const std::int64_t local_seconds = dates::days_from_civil(date->year, date->month, date->day) * 86400 +
                                       *hour * 3600 + *minute * 60 + *second;
    // Local time is ahead of UTC by the offset, hence the subtraction: 06:00 at `+10:00` is 20:00
    // UTC of the day before.
    return dates::Instant{local_seconds - offset_minutes * 60, static_cast<std::uint32_t>(nanos)};
}

std::optional<dates::UtcInstant> parse_rfc3339(std::string_view text) {
    const auto instant = parse_rfc3339_instant(text);
    // Nanoseconds since 1970 in 64 bits reach the years 1677 to 2262; beyond them the count
    // would wrap into some other instant.
    constexpr std::int64_t reach = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    if (!instant || instant->seconds > reach || instant->seconds < -reach) return std::nullopt;
    using namespace std::chrono;
    return dates::UtcInstant(seconds(instant->seconds) + nanoseconds(instant->nanos));
}

// Has three outcomes: an empty optional when there is no text, the instant when it parses, and an
// error that quotes the text otherwise.
std::expected<std::optional<dates::UtcInstant>, std::string> read_run_at_env() {
    auto text = env_non_empty("KIV_RUN_AT");
    if (!text) return std::optional<dates::UtcInstant>{};
    if (auto instant = parse_rfc3339(*text)) return instant;
    return std::unexpected(
        fmt::format("KIV_RUN_AT: `{}` isn't an RFC 3339 date-time (e.g. 2026-09-01T06:00:00Z)", *text));
}

// None means either no text or a malformed one; run_date_env_error tells the two apart.
std::optional<dates::Ymd> read_run_date_env() {
    auto text = env_non_empty("KIV_RUN_DATE");
    return text ? parse_date(*text) : std::nullopt;
}

// Tests with the same parse_date as read_run_date_env, so a text is reported here exactly when
// that function drops it.
std::optional<std::string> run_date_env_error() {
    auto text = env_non_empty("KIV_RUN_DATE");
    if (!text || parse_date(*text)) return std::nullopt;
    return fmt::format("KIV_RUN_DATE: `{}` isn't a date in the form YYYY-MM-DD (e.g. 2026-09-01)", *text);
}

dates::Ymd utc_today() {
    return dates::utc_date_of(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

std::optional<ValueWithOrigin> resolve_timezone_flag(const ProjectArgs& args) {
    return flag_or_env_with_origin(args.timezone, "--timezone", "KIV_TIMEZONE");
}

namespace {

// An empty optional means that neither source gave a value, which leaves the default to the
// caller. Blanks around the number are ignored, so ` 4 ` is 4, but the message quotes the value
// untrimmed. 0 is below the included lower bound and is refused.
std::expected<std::optional<std::uint64_t>, std::string> resolve_count(const std::optional<std::string>& flag,
                                                                       std::string_view flag_name,
                                                                       const char* variable) {
    auto given = flag_or_env_with_origin(flag, flag_name, variable);
    if (!given) return std::optional<std::uint64_t>{};
    auto n = cli::parse_ranged_number({.lower = {cli::BoundKind::included, 1}},
                                      text::trim_white_space(given->value));
    if (!n)
        return std::unexpected(
            fmt::format("{} must be a whole number of 1 or more, got `{}`", given->origin, given->value));
    return std::optional<std::uint64_t>(*n);
}

}  // namespace

std::expected<std::optional<std::uint64_t>, std::string> resolve_keep_runs(
    const std::optional<std::string>& flag) {
    return resolve_count(flag, "--keep-runs", "KIV_KEEP_RUNS");
}

std::expected<std::optional<std::uint64_t>, std::string> resolve_threads(
    const std::optional<std::string>& flag) {
    return resolve_count(flag, "--threads", "KIV_THREADS");
}

std::expected<std::optional<std::chrono::nanoseconds>, std::string> resolve_run_timeout(
    const std::optional<std::string>& flag, std::optional<std::chrono::nanoseconds> project_timeout) {
    auto given = flag_or_env_with_origin(flag, "--timeout", "KIV_RUN_TIMEOUT");
    // The project's own timeout is the fallback and is returned as it came, without the check for
    // a positive length.
    if (!given) return project_timeout;
    // The duration parser takes a JSON value, so the text is wrapped as a JSON string.
    auto timeout = parse_duration_option(nlohmann::ordered_json(given->value));
    // The parser's own message quotes the value; the refusal names only where it came from.
    if (!timeout || timeout->count() <= 0)
        return std::unexpected(
            fmt::format("{} must be a duration such as `2h` or `90m`, or seconds", given->origin));
    return std::optional(*timeout);
}

// Starts with a blank so that it can be appended to a message: report `sales` with Set `eu` gives
// ` while running sales (Set eu)`.
std::string while_running_suffix(std::string_view report, const std::optional<std::string>& set) {
    if (set) return fmt::format(" while running {} (Set {})", report, *set);
    return fmt::format(" while running {}", report);
}

// Names must match exactly; an empty list has no match.
bool has_schedule(const std::vector<std::string>& schedule_names, std::string_view name) {
    for (const auto& schedule : schedule_names)
        if (schedule == name) return true;
    return false;
}

std::string describe_setting_origin(const std::filesystem::path& folder, std::string_view origin,
                                    bool found) {
    return fmt::format("{} (from {}{})", folder.string(), origin, found ? "" : ", not found");
}

ProjectLoadOptions project_load_options(const ProjectArgs& args) {
    ProjectLoadOptions options;
    options.profiles_dir = args.profiles_dir;
    options.target = args.target;
    options.target_path = args.target_path;
    if (auto zone = resolve_timezone_flag(args)) options.timezone = zone->value;
    // Assigning by name in command-line order makes the last one win: `--var a=1 --var a=2` leaves
    // `2`.
    for (const auto& [name, value] : args.vars) options.vars[name] = value;
    options.run_date = read_run_date_env();
    // Only an error skips the assignment; an unset variable assigns an empty optional. The error
    // text isn't passed on from here, so a caller that wants to report it has to call
    // read_run_at_env itself.
    if (auto run_at = read_run_at_env()) options.run_at = *run_at;
    return options;
}

}  // namespace kiv
