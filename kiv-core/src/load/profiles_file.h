#pragma once
// Finding and reading profiles.yml, and checking the profiles a project names against it.

#include <filesystem>
#include <optional>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/profiles_file.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/project/profiles.h"

namespace kiv {

class SecretStore;

// The first of: the `--profiles-dir` value; KIV_PROFILES_DIR when set and not empty; the project
// folder when it holds profiles.yml; `.kiv` in the home folder.
ProfilesLocation find_profiles_file(const std::optional<std::filesystem::path>& profiles_dir,
                                    const std::optional<std::filesystem::path>& project_folder);

// Where `init` writes a new profiles.yml when no project is involved: the flag, the variable or
// `.kiv` in the home folder.
std::filesystem::path user_profiles_dir(const std::optional<std::filesystem::path>& profiles_dir);

// Reads <folder>/profiles.yml when it exists; every problem becomes a finding. The secret values
// that the profiles' settings hold are registered in `secrets`.
Profiles load_profiles_file(const ProfilesLocation& location, Diagnostics& diagnostics, SecretStore& secrets);

// One profile entry; none (after its findings) when anything in it is wrong.
std::optional<Profile> read_profile_entry(ProfileRole role, const Named<Loose<ProfileEntry>>& entry,
                                          const std::string& file, Diagnostics& diagnostics);

// Every profile that project files name must be declared; without profiles.yml, one finding.
void check_profile_references(const Profiles& profiles, const ProfileRefs& refs, Diagnostics& diagnostics);

}  // namespace kiv
