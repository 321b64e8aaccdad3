#pragma once
// The per-Binding parameters of a render, as a command or the load gives them.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/dates/instant.h"

namespace kiv {

struct RenderRequest {
    std::string target;
    std::optional<std::string> timezone;  // --timezone or KIV_TIMEZONE
    std::optional<std::string> schedule;  // the schedule the run was started for
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<dates::Day> run_date;          // KIV_RUN_DATE
    std::optional<dates::Instant> scheduled_at;  // KIV_RUN_AT
    std::optional<dates::Instant> now;           // a fixed "now"
};

}  // namespace kiv
