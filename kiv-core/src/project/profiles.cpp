/*
 * Gives the words and name lists for speaking about profiles.
 */
#include "kiv-core/src/project/profiles.h"

#include <algorithm>

namespace kiv {

std::string_view profile_role_word(ProfileRole role) {
    return role == ProfileRole::connection ? "connection" : "destination";
}

std::string_view Profiles::section_name(ProfileRole role) const {
    if (role == ProfileRole::destination) return "destinations";
    // Both results are literals rather than views of `connections_section`, so they outlive the
    // Profiles; an empty section name reads as `connections`.
    return connections_section == "sources" ? "sources" : "connections";
}

std::vector<std::string> target_names(const Profile& profile) {
    std::vector<std::string> names;
    for (const auto& [name, target] : profile.targets) names.push_back(name);
    names.insert(names.end(), profile.nowhere.begin(), profile.nowhere.end());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kiv
