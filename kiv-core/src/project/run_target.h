#pragma once
// The run's target: the name every profile entry is chosen for, and where it came from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

enum class RunTargetSource : std::uint8_t { flag, environment, default_target };

struct RunTarget {
    std::string name = "dev";
    RunTargetSource source = RunTargetSource::default_target;

    bool operator==(const RunTarget&) const = default;
};

// The `--target` value when given and not empty; else KIV_TARGET when set and not empty; else
// `dev`.
RunTarget target_from_env(const std::optional<std::string>& flag);

// "--target", "KIV_TARGET" or "default".
std::string_view run_target_source_text(RunTargetSource source);

}  // namespace kiv
