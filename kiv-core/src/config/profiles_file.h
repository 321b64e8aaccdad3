#pragma once
// The record of profiles.yml: connection and destination profiles with their target entries.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

struct ProfileEntry {
    Given<std::string> target;
    Given<std::vector<Named<nlohmann::ordered_json>>> targets;
    bool outputs = false;  // the older name of `targets`, only noted
};

// Each profile by name with its key line, or a failed profile.
using ProfileSection = std::vector<Named<Loose<ProfileEntry>>>;

struct ProfilesFile {
    Given<ProfileSection> connections;
    Given<ProfileSection> sources;
    Given<ProfileSection> destinations;
    std::vector<CapturedKey> unknown;
};

// Fails only when the top node is not a map.
NodeResult<ProfilesFile> profiles_file_from_node(const Raw& root);
NodeResult<ProfileSection> profile_section_from_node(const Raw& node, std::uint64_t line);
NodeResult<ProfileEntry> profile_entry_from_node(const Raw& node, std::uint64_t line);
NodeResult<std::vector<Named<nlohmann::ordered_json>>> profile_targets_from_node(const Raw& node,
                                                                                 std::uint64_t line);

std::string describe(const ProfilesFile& file);
std::string describe(const ProfileEntry& entry);

}  // namespace kiv
