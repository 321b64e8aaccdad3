#pragma once
// A Binding's destinations rendered for its run: each destination's path and option values
// rendered with `destination` showing its profile, and the lookups delivery and messages share:
// a destination profile's entry as templates see it, and what a plugin says about itself (asked
// once per process).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/render/profile_provider.h"

namespace kiv {

class Renderer;
struct TemplateErrorText;

struct PluginDescription {
    std::optional<std::uint64_t> message_limit;
    std::vector<std::string> secret_fields;
    std::vector<std::string> capabilities;
    std::optional<std::string> identifier_quote;

    bool operator==(const PluginDescription&) const = default;
};

// Renders every destination of every output into its output's state; nothing with --no-deliver.
RunResult<void> resolve_destinations(BindingState& state);

// The profile's entry on the run's target as templates read it, its secret settings registered
// for masking; none when it has no entry with settings there or they don't render.
std::optional<Connection> find_profile_entry(const BindingState& state, std::string_view name,
                                             ProfileRole role);

// What the plugin of that role and type says about itself, asked once per process and kept; none
// when it can't be asked. `local` has the empty description.
std::optional<PluginDescription> resolve_destination_settings(const BindingState& state, ProfileRole role,
                                                              std::string_view type);

// Every string of the value rendered, the rest copied; the first failure ends it.
std::expected<nlohmann::ordered_json, TemplateErrorText> render_json_value(
    const Renderer& renderer, const std::string& name, const nlohmann::ordered_json& value);

// Top-level keys whose names say they hold a secret (password, secret, token, key, credential).
std::vector<std::string> secret_named_keys(const nlohmann::ordered_json& settings);
// Top-level keys whose values, as written, mention KIV_SECRET_.
std::vector<std::string> secret_env_keys(const nlohmann::ordered_json& settings);

}  // namespace kiv
