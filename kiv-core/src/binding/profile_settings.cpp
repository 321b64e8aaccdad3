/*
 * Renders profile settings and checks them with the plugins they are meant for. A check sorts the
 * given entries by plugin, starts each plugin once, and passes it that group's entries one after
 * another. An entry's settings are copied, the ones that need an unset variable are blanked, the
 * rest are rendered, and the plugin validates the outcome. Findings go to the caller's diagnostics
 * instead of being returned, so the check can go on after a bad entry. One checker object serves
 * all groups, which is how a variable missing from several entries is warned about once.
 */
#include "kiv-core/src/binding/profile_settings.h"

#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/manifest/render_template_value.h"
#include "kiv-core/src/preflight/references.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/var_functions.h"
#include "kiv-core/src/run/run_targets.h"
#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "lib/jinja/environment.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// Nothing of the project: only `env_var` and the engine's own filters, tests and functions.
std::unique_ptr<jinja::Environment> settings_environment() {
    jinja::Settings settings;
    // A name the environment doesn't know fails the render instead of turning into empty text.
    settings.undefined = jinja::Undefined::strict;
    auto env = std::make_unique<jinja::Environment>(settings);
    env->add_function("env_var", env_var_function());
    return env;
}

// The defaulted comparison goes by member order, kind and then type, and gives the map its order;
// swapping the members would mix sources with destinations.
struct Group {
    PluginKind kind;
    std::string type;
    auto operator<=>(const Group&) const = default;
};

// Points into the entries and profiles given to `group_by_plugin`, so both must outlive the groups
// made from them.
struct Entry {
    const ProfileEntryRef* ref;
    const ProfileTarget* target;
};

std::string entry_label(const ProfileEntryRef& ref) {
    return fmt::format("{} `{}` (entry `{}`)", profile_role_word(ref.role), ref.profile, ref.entry);
}

// The entries by their plugin: sources before destinations, each by type, input order kept.
std::map<Group, std::vector<Entry>> group_by_plugin(const Profiles& profiles,
                                                    const std::vector<ProfileEntryRef>& refs) {
    std::map<Group, std::vector<Entry>> groups;
    for (const ProfileEntryRef& ref : refs) {
        const auto& of_role = profiles.of(ref.role);
        auto profile = of_role.find(ref.profile);
        // A profile or entry that doesn't exist is passed over without a diagnostic, as is a
        // `local` target, which is never matched to a plugin here.
        if (profile == of_role.end()) continue;
        auto target = profile->second.targets.find(ref.entry);
        if (target == profile->second.targets.end() || target->second.type == "local") continue;
        const PluginKind kind =
            ref.role == ProfileRole::connection ? PluginKind::source : PluginKind::destination;
        groups[Group{kind, target->second.type}].push_back(Entry{&ref, &target->second});
    }
    return groups;
}

class SettingsCheck {
  public:
    SettingsCheck(const Project& project, Diagnostics& diagnostics)
        : project_(project), diagnostics_(diagnostics) {
        if (project.profiles.found) file_ = std::filesystem::path(project.profiles.file);
    }

    void check_group(const Group& group, const std::vector<Entry>& entries);

  private:
    // False when the plugin failed the request: its other entries stay unchecked.
    bool check_entry(PluginProcess& process, const Group& group, const Entry& entry);
    // The line is the profile's, so its entries share it; a profile with no recorded line gives
    // none.
    OptionalLine line_of(const ProfileEntryRef& ref) const {
        const auto& declared = project_.profiles.declared(ref.role);
        auto found = declared.find(ref.profile);
        return found == declared.end() ? OptionalLine() : OptionalLine(found->second);
    }
    void push(Severity severity, DiagnosticCode code, OptionalLine line, std::string message) {
        push_diagnostic(diagnostics_,
                        Diagnostic{severity, code, std::move(message), file_, line, std::nullopt});
    }

    const Project& project_;
    Diagnostics& diagnostics_;
    OptionalFile file_;
    std::set<std::string> warned_variables_;
};

// Runs one plugin process for the whole group. A plugin that isn't found ends the check silently;
// one that fails to start gives a single warning for the group, with no line since it belongs to
// no one entry.
void SettingsCheck::check_group(const Group& group, const std::vector<Entry>& entries) {
    auto plugin = find_project_plugin(project_, PluginId{group.kind, group.type});
    if (!plugin) return;
    auto process = plugin_handshake(plugin->executable, plugin->plugin, nullptr, project_.project_folder);
    if (!process) {
        push(Severity::warning, DiagnosticCode::options_unchecked, std::nullopt,
             fmt::format("can't check the settings of {} `{}`: {}", plugin_kind_text(group.kind), group.type,
                         plugin_error_text(process.error(), false)));
        return;
    }
    // Leaving the loop early still reaches the close below.
    for (const Entry& entry : entries)
        if (!check_entry(*process, group, entry)) break;
    close_plugin(std::move(*process));
}

bool SettingsCheck::check_entry(PluginProcess& process, const Group& group, const Entry& entry) {
    const std::string label = entry_label(*entry.ref);
    const OptionalLine line = line_of(*entry.ref);
    Json settings = entry.target->settings;
    std::vector<std::string> unresolved;
    for (auto& [name, value] : settings.items()) {
        auto unset = unset_env_var_names(value);
        if (unset.empty()) continue;
        // Rendering would fail on the missing variable, so the whole top-level setting is nulled
        // and its name handed to the plugin. With `H` unset, a `host` that reads `env_var('H')`
        // beside a `port` of 5432 becomes a null `host`, listed as unresolved, and the same
        // `port`.
        value = nullptr;
        unresolved.push_back(name);
        for (const std::string& variable : unset) {
            // A variable warned about before is skipped here only; its setting was blanked all the
            // same.
            if (!warned_variables_.insert(variable).second) continue;
            push(Severity::warning, DiagnosticCode::unset_env_var, line,
                 fmt::format("{0}: `env_var('{1}')`: environment variable `{1}` is not set and no default is "
                             "given; `kiv run` will need it",
                             label, variable));
        }
    }
    auto rendered = render_connection(settings);
    if (!rendered) {
        push(Severity::error, DiagnosticCode::invalid_connection_setting, line,
             fmt::format("{}: {}", label, rendered.error().message));
        // The fault lies in this entry's settings, not in the plugin, so the group goes on.
        return true;
    }
    auto checked = validate_connection(process, std::move(*rendered), unresolved);
    if (!checked) {
        const std::string_view kind = plugin_kind_text(group.kind);
        push(Severity::warning, DiagnosticCode::options_unchecked, line,
             fmt::format(
                 "{0}: {1} `{2}` {3} couldn't check its settings ({4}); run `kiv plugin update {1}/{2}`",
                 label, kind, group.type, hello_info(process).version,
                 plugin_error_text(checked.error(), false)));
        return false;
    }
    for (const std::string& error : checked->errors)
        push(Severity::error, DiagnosticCode::invalid_connection_setting, line,
             fmt::format("{}: {}", label, error));
    for (const std::string& warning : checked->warnings)
        push(Severity::warning, DiagnosticCode::unknown_connection_key, line,
             fmt::format("{}: {}", label, warning));
    return true;
}

// Goes through nested arrays and objects down to their strings; object keys aren't searched. A
// variable set to an empty string counts as set, since `getenv` returns null only for a missing
// one.
void collect_unset(const Json& value, std::vector<std::string>& names) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!is_template_text(text)) return;
        for (const VarReference& reference : find_var_references(text)) {
            if (reference.function != VarFunction::env_var || reference.has_default) continue;
            if (!std::getenv(reference.name.c_str())) names.push_back(reference.name);
        }
        return;
    }
    if (value.is_array() || value.is_object())
        for (const Json& element : value) collect_unset(element, names);
}

}  // namespace

base::Result<Json> render_connection(const Json& settings) {
    // A fresh environment for each call, so nothing set in one carries over to the next render.
    return render_template_value(*settings_environment(), settings);
}

std::vector<std::string> unset_env_var_names(const Json& value) {
    std::vector<std::string> names;
    collect_unset(value, names);
    return names;
}

std::vector<ProfileEntryRef> all_profile_targets(const Project& project) {
    std::vector<ProfileEntryRef> entries;
    for (const ProfileRole role : {ProfileRole::connection, ProfileRole::destination})
        for (const auto& [name, profile] : project.profiles.of(role))
            for (const auto& [entry, target] : profile.targets) entries.push_back({role, name, entry});
    return entries;
}

std::vector<ProfileEntryRef> connection_check_pairs(const RunTargets& targets) {
    std::vector<ProfileEntryRef> entries;
    for (const UsedProfile& used : targets.profiles) {
        if (!used.deliver) continue;
        // Any role text but `connection` counts as a destination.
        const ProfileRole role =
            used.role == "connection" ? ProfileRole::connection : ProfileRole::destination;
        entries.push_back({role, used.profile, used.target});
    }
    return entries;
}

// Diagnostics come out in plugin order, not in the order of `entries`, which decides only the
// order within one plugin.
void check_profile_settings(const Project& project, const std::vector<ProfileEntryRef>& entries,
                            Diagnostics& diagnostics) {
    SettingsCheck check(project, diagnostics);
    for (const auto& [group, members] : group_by_plugin(project.profiles, entries))
        check.check_group(group, members);
}

}  // namespace kiv
