#pragma once
// What a command hands to the project load besides the project folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/project/setting.h"

namespace kiv {

struct LoadOptions {
    std::vector<Setting> settings;  // recorded already (the time settings); the start of the project's
    std::optional<std::filesystem::path> profiles_dir;
    std::optional<std::string> target;
    std::optional<std::string> timezone;  // --timezone, else KIV_TIMEZONE
    std::optional<std::string> target_path;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();  // the --var values
    std::optional<dates::Day> run_date;
    std::optional<dates::Instant> scheduled_at;
    // The SQL the planning pass rendered, kept for the Bindings' own renders; a command that runs
    // no Binding drops it as each plan is made.
    bool keep_planned_sql = true;
};

}  // namespace kiv
