#pragma once
// The contents of profiles.yml as a load keeps them: connection and destination profiles, each
// with one entry per target, and where the file was looked for.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/run_target.h"

namespace kiv {

enum class ProfileRole : std::uint8_t { connection, destination };

// "connection" or "destination".
std::string_view profile_role_word(ProfileRole role);

struct ProfileTarget {
    std::string type;  // the plugin that serves the entry; `local` for the built-in destination
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();  // as written, unrendered
};

struct Profile {
    std::optional<std::string> target;  // the profile's default target, as written
    std::map<std::string, ProfileTarget> targets;
    std::set<std::string> nowhere;  // destinations' `deliver: false` targets
};

// The names of the profile's targets and `deliver: false` targets together, in byte order.
std::vector<std::string> target_names(const Profile& profile);

// Where profiles.yml was looked for.
struct ProfilesLocation {
    std::filesystem::path folder;
    std::string origin;  // "--profiles-dir", "KIV_PROFILES_DIR", "the project directory" or "~/.kiv"
};

struct Profiles {
    std::string file;  // <folder>/profiles.yml with "/" separators, for messages
    RunTarget target;
    std::optional<std::filesystem::path> found;  // when the file exists, readable or not
    std::string origin;
    std::filesystem::path folder;
    std::string connections_section;  // "sources" when read from the old section name
    // Every name written under a section, those that failed to read included, with its line.
    std::map<std::string, std::uint64_t> declared_connections;
    std::map<std::string, std::uint64_t> declared_destinations;
    std::map<std::string, Profile> connections;
    std::map<std::string, Profile> destinations;

    ProfilesLocation location() const { return {folder, origin}; }
    const std::map<std::string, Profile>& of(ProfileRole role) const {
        return role == ProfileRole::connection ? connections : destinations;
    }
    const std::map<std::string, std::uint64_t>& declared(ProfileRole role) const {
        return role == ProfileRole::connection ? declared_connections : declared_destinations;
    }
    // `connections`, `sources` (when read from the old name) or `destinations`.
    std::string_view section_name(ProfileRole role) const;
};

}  // namespace kiv
