#pragma once
// Reading a setting from its flag or environment variable together with where it came from,
// and the time settings of a run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/project/setting.h"

namespace kiv {

struct SourcedValue {
    std::string value;
    SettingSource source;
};

// A non-empty flag value wins, else the variable when set, valid UTF-8 and not empty, else none.
std::optional<SourcedValue> flag_or_env(const std::optional<std::string>& flag, std::string_view flag_name,
                                        const char* variable);

// `timezone` (--timezone, else KIV_TIMEZONE), `run_date` (KIV_RUN_DATE) and `scheduled_at`
// (KIV_RUN_AT), in that order, with the texts as found; unset ones have no value and source
// default.
std::vector<Setting> collect_time_settings(const std::optional<std::string>& timezone_flag);

}  // namespace kiv
