#pragma once
// The checks of a sound recurrence that never reject it: what makes its firings unstable, and
// a daily or coarser one that names no time of day.

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

// Each finding reads "{label}: {problem}".
void check_timing_soundness(const nlohmann::ordered_json& keys, std::string_view label,
                            const std::filesystem::path& file, OptionalLine line, Diagnostics& diagnostics);

}  // namespace kiv
