/*
 * Picks the folder that profiles.yml is read from, turns the file into a Profiles value, and
 * checks the project's literal profile names against it. load_profiles_file takes a location such
 * as find_profiles_file returns, checks the shape of the document and passes both sections through
 * read_section to read_profile_entry, which yields a whole profile or none. Problems go into the
 * shared Diagnostics, and reading goes on where it can. check_profile_references compares names
 * with the declared ones, so it must run after the load.
 */
#include "kiv-core/src/load/profiles_file.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/environment.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The error_code overload keeps a missing or unreadable path from throwing; such a path simply
// counts as no file.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Flag before variable. Neither folder is checked for a profiles.yml, so an explicit choice wins
// over the project and home folders even when it holds none; the origin text later tells the user
// where that choice came from.
std::optional<ProfilesLocation> chosen_dir(const std::optional<fs::path>& profiles_dir) {
    if (profiles_dir) return ProfilesLocation{*profiles_dir, "--profiles-dir"};
    if (auto variable = env_non_empty("KIV_PROFILES_DIR"))
        return ProfilesLocation{*variable, "KIV_PROFILES_DIR"};
    return std::nullopt;
}

// The entry without `type`: the last entry takes the place where `type` stood.
Json settings_without_type(const Json& entry) {
    // Needs an object that holds `type`, which read_profile_entry checks first. Without it type_at
    // would stay 0 and the first entry would be lost, and an empty object would leave nothing to
    // pop.
    Json settings = Json::object();
    std::vector<std::pair<std::string, const Json*>> items;
    std::size_t type_at = 0;
    for (const auto& [key, value] : entry.items()) {
        if (key == "type") type_at = items.size();
        items.emplace_back(key, &value);
    }
    // With type, host, port, user the swap gives user, host, port, type, and pop_back then drops
    // `type`, leaving user, host, port. When `type` is already last there is nothing to swap.
    if (type_at + 1 < items.size()) std::swap(items[type_at], items.back());
    items.pop_back();
    for (const auto& [key, value] : items) settings[key] = *value;
    return settings;
}

bool has_text(const std::string& value) { return !text::trim_white_space(value).empty(); }

// An absent section is no finding, while one that isn't a map gives a single finding.
// `written_name` is the key as the user wrote it, which may be the old `sources`, so that the
// message matches the file.
void read_section(Profiles& profiles, ProfileRole role, std::string_view written_name,
                  const Given<ProfileSection>& section, Diagnostics& diagnostics) {
    if (!section) return;
    if (!section->value) {
        push_error(diagnostics, DiagnosticCode::invalid_profiles, fs::path(profiles.file),
                   known_line(section->line),
                   fmt::format("`{}` must be a map of profile names", written_name));
        return;
    }
    auto& declared =
        role == ProfileRole::connection ? profiles.declared_connections : profiles.declared_destinations;
    auto& read = role == ProfileRole::connection ? profiles.connections : profiles.destinations;
    // Names are declared whether or not their entries turn out to be valid, so a reference to a
    // broken profile doesn't add an unknown-profile finding to the ones about its entry.
    for (const auto& entry : *section->value) declared.emplace(entry.name, entry.line);
    for (const auto& entry : *section->value) {
        if (auto profile = read_profile_entry(role, entry, profiles.file, diagnostics))
            read.emplace(entry.name, std::move(*profile));
    }
}

// Each target has settings of its own, so they are registered one by one, including those of
// targets that aren't the profile's default.
void register_secrets(const Profiles& profiles, SecretStore& secrets) {
    for (const auto* section : {&profiles.connections, &profiles.destinations}) {
        for (const auto& [name, profile] : *section) {
            for (const auto& [target_name, target] : profile.targets)
                secrets.register_profile_secrets(target.settings, {});
        }
    }
}

}  // namespace

ProfilesLocation find_profiles_file(const std::optional<fs::path>& profiles_dir,
                                    const std::optional<fs::path>& project_folder) {
    if (auto chosen = chosen_dir(profiles_dir)) return *chosen;
    // The project folder counts only when the file is really there. The home folder is the last
    // resort and isn't checked, so the result may name a folder without profiles.yml.
    if (project_folder && is_file(*project_folder / "profiles.yml"))
        return ProfilesLocation{*project_folder, "the project directory"};
    return ProfilesLocation{home_config_dir(), "~/.kiv"};
}

fs::path user_profiles_dir(const std::optional<fs::path>& profiles_dir) {
    if (auto chosen = chosen_dir(profiles_dir)) return chosen->folder;
    return home_config_dir();
}

Profiles load_profiles_file(const ProfilesLocation& location, Diagnostics& diagnostics,
                            SecretStore& secrets) {
    Profiles profiles;
    const fs::path path = location.folder / "profiles.yml";
    // Path, origin and folder are filled in before the file is looked for, because the finding
    // about a missing profiles.yml quotes them.
    profiles.file = slash_path(path);
    profiles.origin = location.origin;
    profiles.folder = location.folder;
    if (!is_file(path)) return profiles;
    // Set before parsing, so a file that exists but can't be parsed isn't later reported as
    // missing.
    profiles.found = path;
    const fs::path file = profiles.file;

    auto document = read_yaml_file(path, file, diagnostics);
    // A null document is accepted silently as a file without profiles; a list or a scalar is
    // refused below.
    if (!document || document->node.kind == RawKind::null) return profiles;
    if (document->node.kind != RawKind::map) {
        push_error(diagnostics, DiagnosticCode::invalid_profiles, file, std::nullopt,
                   "profiles.yml must be a map with `connections:` and/or `destinations:`");
        return profiles;
    }
    auto read = profiles_file_from_node(document->node);
    if (!read) {
        push_error(diagnostics, DiagnosticCode::invalid_profiles, file, read.error().line,
                   read.error().message);
        return profiles;
    }
    for (const CapturedKey& key : read->unknown) {
        push_error(
            diagnostics, DiagnosticCode::invalid_profiles, file, known_line(key.line),
            fmt::format(
                "unknown profiles.yml section `{}`; profiles go under `connections:` or `destinations:`",
                key.text));
    }
    // `sources:` alone stands in for `connections:` with a warning, and later messages use the
    // name the user wrote. When both are written only `connections:` is read, so a profile that
    // stands only under `sources:` stays undeclared.
    const Given<ProfileSection>* connections = &read->connections;
    std::string_view connections_name = "connections";
    if (read->sources && !read->connections) {
        push_warning(diagnostics, DiagnosticCode::profiles_sources_renamed, file,
                     known_line(read->sources->line),
                     "`sources:` in profiles.yml is now `connections:` (KIV 0.2); rename it. `sources:` "
                     "still works in 0.2.x");
        connections = &read->sources;
        connections_name = "sources";
        profiles.connections_section = "sources";
    } else if (read->sources) {
        push_error(diagnostics, DiagnosticCode::invalid_profiles, file, known_line(read->sources->line),
                   "profiles.yml has both `connections:` and `sources:`; `sources:` is the old name of "
                   "`connections:`, "
                   "so move its profiles under `connections:`");
    }
    read_section(profiles, ProfileRole::connection, connections_name, *connections, diagnostics);
    read_section(profiles, ProfileRole::destination, "destinations", read->destinations, diagnostics);
    register_secrets(profiles, secrets);
    return profiles;
}

// Reports as much as it can before giving up: a bad `target` doesn't keep the targets from being
// checked, and one bad target doesn't hide the next.
std::optional<Profile> read_profile_entry(ProfileRole role, const Named<Loose<ProfileEntry>>& entry,
                                          const std::string& file_text, Diagnostics& diagnostics) {
    const fs::path file = file_text;
    const std::string label = fmt::format("{} profile `{}`", profile_role_word(role), entry.name);
    // Only records the finding. The code that calls it must also return or set a flag, or the
    // broken entry would be accepted.
    auto fail = [&](OptionalLine line, std::string message) {
        push_error(diagnostics, DiagnosticCode::invalid_profile, file, line, std::move(message));
    };
    if (!entry.value) {
        fail(known_line(entry.line), label + " must be a map with `targets`");
        return std::nullopt;
    }
    const ProfileEntry& written = *entry.value;
    Profile profile;
    bool failed = false;
    if (written.target) {
        if (written.target->value && has_text(*written.target->value)) {
            profile.target = *written.target->value;
        } else {
            fail(known_line(written.target->line),
                 label + ": `target` must be the name of one of its `targets`");
            failed = true;
        }
    }
    // Nothing more can be checked without targets, so this returns at once. `outputs` only adds a
    // hint to the message; its content isn't read as targets.
    if (!written.targets || !written.targets->value) {
        fail(known_line(entry.line), fmt::format("{} needs a map of named `targets`{}", label,
                                                 written.outputs ? " (`outputs:` is now `targets:`)" : ""));
        return std::nullopt;
    }
    bool target_failed = false;
    for (const auto& target : *written.targets->value) {
        const Json& value = target.value;
        auto target_error = [&](std::string_view reason) {
            fail(known_line(target.line), fmt::format("target `{}` of {}: {}", target.name, label, reason));
            target_failed = true;
        };
        // A `deliver:` with no value counts as absent, and the target then needs a `type` as
        // usual. With a value the target is settled in the branch below and doesn't reach the
        // `type` check.
        const Json* deliver = nullptr;
        if (value.is_object()) {
            if (auto found = value.find("deliver"); found != value.end() && !found->is_null())
                deliver = &*found;
        }
        // For a destination, `{deliver: false}` puts the name into `nowhere`. `{deliver: false,
        // type: x}` has size 2 and is refused, and so is `{deliver: true}`.
        if (deliver) {
            if (role == ProfileRole::connection)
                target_error("`deliver: false` is only for destinations; a connection entry needs a `type`");
            else if (*deliver != Json(false))
                target_error("`deliver` can only be `false` (an entry that delivers just has a `type`)");
            else if (value.size() != 1)
                target_error("`deliver: false` takes no other settings: the entry delivers nowhere");
            else
                profile.nowhere.insert(target.name);
            continue;
        }
        // The contains test must come first, since operator[] on a const JSON object has no
        // defined result for a missing key. A target that isn't a map ends up with the same
        // finding as one without `type`.
        const Json* type = value.is_object() && value.contains("type") ? &value["type"] : nullptr;
        if (!type || !type->is_string()) {
            fail(known_line(target.line), fmt::format("target `{}` of {} has no `type`", target.name, label));
            target_failed = true;
            continue;
        }
        profile.targets[target.name] = ProfileTarget{type->get<std::string>(), settings_without_type(value)};
    }
    // Must come before the lookup of `target`: a target refused above is in neither set, so the
    // lookup would wrongly say that the name isn't written.
    if (failed || target_failed) return std::nullopt;
    // The default may also be a target that delivers nowhere, so `target: off` is fine with `off:
    // {deliver: false}`.
    if (profile.target && !profile.targets.contains(*profile.target) &&
        !profile.nowhere.contains(*profile.target)) {
        fail(known_line(written.target->line),
             fmt::format("{}: `target: {}` isn't one of its targets ({})", label, *profile.target,
                         fmt::join(target_names(profile), ", ")));
        return std::nullopt;
    }
    return profile;
}

void check_profile_references(const Profiles& profiles, const ProfileRefs& refs, Diagnostics& diagnostics) {
    // A project that names no profile literally can do without profiles.yml, so nothing is
    // reported for it.
    if (refs.connections.empty() && refs.destinations.empty()) return;
    if (!profiles.found) {
        // The origin `~/.kiv` means that neither flag nor variable chose a folder and the project
        // folder had no file, so the message names both places. Any other origin names just the
        // folder that was looked in.
        std::string message =
            profiles.origin == "~/.kiv"
                ? fmt::format(
                      "the project references profiles, but no profiles.yml was found in the project "
                      "directory or at {}",
                      profiles.file)
                : fmt::format(
                      "the project references profiles, but no profiles.yml was found at {} (from {})",
                      profiles.file, profiles.origin);
        push_error(diagnostics, DiagnosticCode::profiles_missing, std::nullopt, std::nullopt,
                   std::move(message));
        return;
    }
    auto unknown = [&](ProfileRole role, const std::string& name, const OptionalFile& file,
                       OptionalLine line) {
        if (profiles.declared(role).contains(name)) return;
        push_error(diagnostics, DiagnosticCode::unknown_profile, file, line,
                   fmt::format("{} profile `{}` isn't defined under `{}:` in {}", profile_role_word(role),
                               name, profiles.section_name(role), profiles.file));
    };
    for (const auto& [name, place] : refs.connections)
        unknown(ProfileRole::connection, name, place.file, place.line);
    for (const auto& [name, file] : refs.destinations) {
        // The destination name `local` needs no entry in profiles.yml; a connection called `local`
        // has no such exception.
        if (name == "local") continue;
        unknown(ProfileRole::destination, name, file, std::nullopt);
    }
}

}  // namespace kiv
