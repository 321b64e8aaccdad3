#pragma once
// How one Binding ended, and the outcome of a whole run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/codes.h"
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

enum class RunStatus : std::uint8_t { success, error, dry_run, checked, cancelled, timed_out };

// The lower-case name: "success", "error", "dry_run", "checked", "cancelled", "timed_out".
std::string_view run_status_text(RunStatus status);
// `error`, `cancelled` and `timed_out` count as failed.
bool is_failed_status(RunStatus status);

// How a Binding is named in lines and logs: the report, or "{report} [{set}]".
std::string binding_label(std::string_view report, const std::optional<std::string>& set);

struct BindingResult {
    std::string report;
    // None for a Binding without a Set; "-" when planning couldn't choose one.
    std::optional<std::string> set;
    std::string binding;  // the Set's name, or "default"
    RunStatus status = RunStatus::success;
    std::optional<std::string> error;  // masked
    std::optional<ErrorCode> error_code;
    std::string summary;
    std::vector<std::filesystem::path> files;
    std::optional<std::string> schedule;
    std::optional<nlohmann::ordered_json> schedule_vars;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::string timezone;
    std::chrono::nanoseconds elapsed{0};
};

struct RunOutcome {
    // Planning's results first (reports whose Sets couldn't be chosen), then the worker's.
    std::vector<BindingResult> results;
    std::optional<std::string> error;  // planning failed and nothing ran
    bool error_is_target = false;      // the error is about profiles without an entry for the target
    std::size_t not_run = 0;
    std::optional<StopReason> stopped_by;
};

}  // namespace kiv
