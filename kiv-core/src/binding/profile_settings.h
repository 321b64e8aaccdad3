#pragma once
// Profile settings as plugins get them: every text in them that holds template syntax rendered
// in an environment that knows only `env_var`, and the settings check of `validate`, which asks
// each profile's plugin whether it can use them.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/project/profiles.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;
class Diagnostics;

// The settings with their templates rendered; the error is "profiles.yml: {detail}".
base::Result<nlohmann::ordered_json> render_connection(const nlohmann::ordered_json& settings);

// The environment variables that the value's templates read through `env_var` without a
// default and that are not set, in order, duplicates kept.
std::vector<std::string> unset_env_var_names(const nlohmann::ordered_json& value);

// One entry of a profile: `entry` is the target it sits under.
struct ProfileEntryRef {
    ProfileRole role = ProfileRole::connection;
    std::string profile;
    std::string entry;
};

struct RunTargets;

// Every entry of every connection profile, then of every destination profile (`--all-targets`).
std::vector<ProfileEntryRef> all_profile_targets(const Project& project);
// The entries a planned run uses, of the profiles it delivers to, in the record's order.
std::vector<ProfileEntryRef> connection_check_pairs(const RunTargets& targets);

// Reports unset variables, settings that don't render and what each entry's plugin says of
// its settings; nothing is run, and a plugin that fails only leaves its own entries unchecked.
void check_profile_settings(const Project& project, const std::vector<ProfileEntryRef>& entries,
                            Diagnostics& diagnostics);

}  // namespace kiv
