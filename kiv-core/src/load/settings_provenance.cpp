/*
 * Pairs each time setting of a run with the place its text came from. The flag and environment
 * lookup yields text and source together or nothing at all, and collecting turns nothing into a
 * setting marked as default, so a value and its source can't disagree.
 */
#include "kiv-core/src/load/settings_provenance.h"

#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/src/target/environment.h"

namespace kiv {
namespace {

Setting time_setting(std::string name, std::optional<SourcedValue> found) {
    if (!found) return Setting{std::move(name), std::nullopt, SettingFromDefault{}};
    return Setting{std::move(name), std::move(found->value), std::move(found->source)};
}

std::optional<SourcedValue> env_setting(const char* variable) {
    // No flag is passed, so the empty flag name never reaches a result.
    return flag_or_env(std::nullopt, "", variable);
}

}  // namespace

std::optional<SourcedValue> flag_or_env(const std::optional<std::string>& flag, std::string_view flag_name,
                                        const char* variable) {
    // An empty flag counts as not given: `--timezone ""` still lets KIV_TIMEZONE apply.
    if (flag && !flag->empty()) return SourcedValue{*flag, SettingFromFlag{std::string(flag_name)}};
    if (auto value = env_non_empty(variable)) return SourcedValue{*value, SettingFromEnvironment{variable}};
    return std::nullopt;
}

std::vector<Setting> collect_time_settings(const std::optional<std::string>& timezone_flag) {
    std::vector<Setting> settings;
    record_setting(settings,
                   time_setting("timezone", flag_or_env(timezone_flag, "--timezone", "KIV_TIMEZONE")));
    record_setting(settings, time_setting("run_date", env_setting("KIV_RUN_DATE")));
    record_setting(settings, time_setting("scheduled_at", env_setting("KIV_RUN_AT")));
    return settings;
}

}  // namespace kiv
