#pragma once
// Choosing a profile's entry for the run's target, as every caller that needs a profile's
// settings does, and the text that explains a missing entry.

#include <string>
#include <string_view>
#include <variant>

#include "kiv-core/src/project/profiles.h"

namespace kiv {

struct ProfileEntryFound {
    const ProfileTarget* entry = nullptr;  // borrowed from the profiles, or the built-in `local`
};
struct ProfileDeliversNowhere {};
struct ProfileNoEntry {};
struct ProfileNotFound {};

using ProfileLookup =
    std::variant<ProfileEntryFound, ProfileDeliversNowhere, ProfileNoEntry, ProfileNotFound>;

// The built-in destination `local`: type `local`, no settings.
const ProfileTarget& local_destination();

// The target a profile is read for: the run's when it came from --target or KIV_TARGET, else
// the profile's own `target:`, else the run's.
std::string chosen_target(const Profiles& profiles, const Profile* profile);

ProfileLookup find_profile(const Profiles& profiles, ProfileRole role, std::string_view name);

// "{role} `{name}` has no `{target}` entry (it has: {list}); `{target}` comes from {origin}",
// for destinations followed by how to deliver nowhere on that target.
std::string select_profile_target(const Profiles& profiles, ProfileRole role, std::string_view name);

}  // namespace kiv
