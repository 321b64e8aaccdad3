/*
 * Resolves a profile name in two steps: to a profile by role and name, then to that profile's
 * entry for the target in force. Both the lookup and the error text get the target from
 * chosen_target, so the message names the one that was tried. A found entry is a pointer into the
 * profiles, which must outlive it, or to the static local destination.
 */
#include "kiv-core/src/project/profile_lookup.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv {
namespace {

const Profile* find_named(const Profiles& profiles, ProfileRole role, std::string_view name) {
    const auto& map = profiles.of(role);
    auto found = map.find(std::string(name));
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

const ProfileTarget& local_destination() {
    static const ProfileTarget local{"local", nlohmann::ordered_json::object()};
    return local;
}

std::string chosen_target(const Profiles& profiles, const Profile* profile) {
    // A profile's own target counts when the run's target is merely the default: with default dev
    // and a profile target of prod the result is prod, but a run target of dev set by flag stays
    // dev.
    if (profiles.target.source == RunTargetSource::default_target && profile && profile->target)
        return *profile->target;
    return profiles.target.name;
}

ProfileLookup find_profile(const Profiles& profiles, ProfileRole role, std::string_view name) {
    const Profile* profile = find_named(profiles, role, name);
    // A declared destination named local takes precedence over the built-in one, which is returned
    // without looking at the target.
    if (role == ProfileRole::destination && name == "local" && !profile)
        return ProfileEntryFound{&local_destination()};
    if (!profile) return ProfileNotFound{};
    const std::string target = chosen_target(profiles, profile);
    if (auto entry = profile->targets.find(target); entry != profile->targets.end())
        return ProfileEntryFound{&entry->second};
    // Asked after the entries, so a target found in both is answered with its entry.
    if (profile->nowhere.contains(target)) return ProfileDeliversNowhere{};
    return ProfileNoEntry{};
}

std::string select_profile_target(const Profiles& profiles, ProfileRole role, std::string_view name) {
    const Profile* profile = find_named(profiles, role, name);
    const std::string target = chosen_target(profiles, profile);
    const std::vector<std::string> names = profile ? target_names(*profile) : std::vector<std::string>();
    std::string origin;
    switch (profiles.target.source) {
        case RunTargetSource::flag:
            origin = "--target";
            break;
        case RunTargetSource::environment:
            origin = "KIV_TARGET";
            break;
        case RunTargetSource::default_target:
            // The same condition as in chosen_target, so that the origin stated fits the target
            // named.
            origin = profile && profile->target ? "its `target:`" : "the default";
            break;
    }
    std::string text =
        fmt::format("{} `{}` has no `{}` entry (it has: {}); `{}` comes from {}", profile_role_word(role),
                    name, target, fmt::join(names, ", "), target, origin);
    if (role == ProfileRole::destination)
        text += fmt::format(". To deliver nowhere on `{0}`, add `{0}: {{deliver: false}}` to its `targets:`",
                            target);
    return text;
}

}  // namespace kiv
