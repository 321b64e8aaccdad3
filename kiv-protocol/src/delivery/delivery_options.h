#pragma once
// The options every destination understands, their declaration as option fields, and the
// duration reader that the run time-out shares.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-protocol/src/wire/fields.h"
#include "lib/base/result.h"

namespace kiv {

enum class IfExists : std::uint8_t { overwrite, error, number };

struct DeliveryOptions {
    IfExists if_exists = IfExists::overwrite;
    bool atomic = true;
    std::optional<std::string> temp_dir;
    std::uint32_t retries = 0;
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(30);
    std::chrono::nanoseconds timeout = std::chrono::seconds(60);

    bool operator==(const DeliveryOptions&) const = default;
};

// (old name, current name)
using OptionAlias = std::pair<std::string, std::string>;

// The value of an option from the primary options, else under an old name there (with a
// deprecation warning), else the same from the fallback; JSON null counts as absent.
std::optional<nlohmann::ordered_json> take_option(const nlohmann::ordered_json& primary,
                                                  const nlohmann::ordered_json& fallback,
                                                  const std::vector<OptionAlias>& aliases,
                                                  std::string_view name, std::vector<std::string>& warnings);

struct ParsedDeliveryOptions {
    DeliveryOptions options;
    std::vector<std::string> warnings;
};

// Stops at the first bad option with its message.
base::Result<ParsedDeliveryOptions> parse_delivery_options(DeliveryOptions defaults,
                                                           const nlohmann::ordered_json& primary,
                                                           const nlohmann::ordered_json& fallback,
                                                           const std::vector<OptionAlias>& aliases);

// `30s`, `250ms`, `1.5h`, `5m` or a number of seconds. Durations beyond the representable range
// saturate.
base::Result<std::chrono::nanoseconds> parse_duration_option(const nlohmann::ordered_json& value);

// `if_exists`, `atomic`, `temp_dir`.
std::vector<OptionField> delivery_option_fields();

// A number of seconds as a duration, rounded to whole nanoseconds and saturated.
std::chrono::nanoseconds saturating_seconds(double seconds);

}  // namespace kiv
