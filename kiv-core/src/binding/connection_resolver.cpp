/*
 * Connects profile lookup, plugin lookup and settings rendering into the resolver that pools and
 * renderers share. A profile lookup settles the role, picks the entry for the target, registers
 * its secrets and only then renders the settings. Plugin lookups all pass through one helper that
 * turns the provider's answer into an executable paired with the requested identity.
 * `make_connection_resolver` supplies the two callbacks, which must be set before either lookup
 * method is called.
 */
#include "kiv-core/src/binding/connection_resolver.h"

#include <fmt/format.h>

#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/binding/profile_settings.h"
#include "kiv-core/src/plugins/plugin_provider.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"

namespace kiv {

namespace {

// The settings that hold secrets: by their name, or by a value that names a secret variable.
std::vector<std::string> secret_setting_names(const nlohmann::ordered_json& settings) {
    // Either sign is enough: a telling name, or a string value with `KIV_SECRET_` anywhere in it,
    // even in the middle of a longer text. Other kinds of value are judged by their name alone.
    std::vector<std::string> names;
    for (const auto& [name, value] : settings.items()) {
        const bool names_secret =
            value.is_string() && value.get_ref<const std::string&>().find("KIV_SECRET_") != std::string::npos;
        if (names_secret || is_secret_key_name(name)) names.push_back(name);
    }
    return names;
}

std::string not_found_text(const Profiles& profiles, ProfileRole role, std::string_view name) {
    return fmt::format("no {} profile `{}` in {}", profile_role_word(role), name, profiles.file);
}

}  // namespace

std::expected<Connection, std::string> ConnectionResolver::find_profile_entry(
    std::string_view name, std::optional<ProfileRole> role) const {
    // Without a role the name decides: found under both is an error, found only among destinations
    // makes it a destination. A name found under neither is treated as a connection, so the
    // failure below speaks of a connection profile.
    if (!role) {
        const bool connection = profiles->connections.contains(std::string(name));
        const bool destination = profiles->destinations.contains(std::string(name));
        if (connection && destination)
            return std::unexpected(
                fmt::format("`{0}` is both a connection and a destination profile; say which with "
                            "`profile('{0}', role='connection')` or `role='destination'`",
                            name));
        role = destination ? ProfileRole::destination : ProfileRole::connection;
    }
    auto found = find_profile(*profiles, *role, name);
    const auto* entry = std::get_if<ProfileEntryFound>(&found);
    // The lookup fails in several ways, each with its own text: no such profile, a destination
    // whose target delivers nowhere, and otherwise whatever the target selection reports.
    if (!entry) {
        if (std::holds_alternative<ProfileNotFound>(found))
            return std::unexpected(not_found_text(*profiles, *role, name));
        if (std::holds_alternative<ProfileDeliversNowhere>(found)) {
            const auto& destinations = profiles->destinations;
            auto profile = destinations.find(std::string(name));
            return std::unexpected(fmt::format(
                "destination `{}`: `{}` delivers nowhere (`deliver: false`), so it has no settings", name,
                chosen_target(*profiles, profile == destinations.end() ? nullptr : &profile->second)));
        }
        return std::unexpected(select_profile_target(*profiles, *role, name));
    }
    const ProfileTarget& target = *entry->entry;
    // The names come from the settings as written, because a reference to a secret variable may no
    // longer be visible after rendering. Registering before rendering means the secrets are
    // already known if rendering fails.
    auto secrets = secret_setting_names(target.settings);
    register_profile_secrets(target.settings, secrets);
    auto rendered = render_settings(ConnectionEntry{target.type, target.settings});
    if (!rendered) return std::unexpected(std::move(rendered.error().message));
    const auto& of_role = profiles->of(*role);
    // Looked up once more to name the target actually used, since the entry found above doesn't
    // carry it here.
    auto profile = of_role.find(std::string(name));
    return Connection{std::string(name),
                      chosen_target(*profiles, profile == of_role.end() ? nullptr : &profile->second),
                      target.type, std::move(*rendered), std::move(secrets)};
}

std::expected<std::optional<std::string>, std::string> ConnectionResolver::identifier_quote_char(
    std::string_view plugin_type) const {
    // Every failure gives this one text; the underlying cause is dropped.
    auto failed = [&] {
        return std::unexpected(fmt::format(
            "the `{}` source plugin couldn't be asked for its identifier quote character", plugin_type));
    };
    auto plugin = find_plugin(PluginId{PluginKind::source, std::string(plugin_type)});
    if (!plugin) return failed();
    auto process = plugin_handshake(plugin->executable, plugin->plugin, nullptr, project_folder);
    if (!process) return failed();
    auto described = describe_plugin(*process);
    // Closed before the answer is examined, so the process ends the same way whether `describe`
    // worked or not.
    close_plugin(std::move(*process));
    if (!described) return failed();
    return described->identifier_quote;
}

namespace {

// The identity stored is the one asked for, not one reported by the provider, so the handshake can
// compare the plugin's own claim with it.
base::Result<PluginExecutable> executable_of(std::expected<ResolvedPlugin, ProviderError> found,
                                             const PluginId& id) {
    if (!found) return base::fail(std::move(found.error().message));
    return PluginExecutable{std::move(found->executable), id};
}

}  // namespace

base::Result<PluginExecutable> find_declared_plugin(const std::filesystem::path& project_folder,
                                                    const std::vector<PluginDependency>& dependencies,
                                                    const PluginId& id) {
    return executable_of(find_plugin_provider(project_folder, dependencies, id), id);
}

base::Result<PluginExecutable> find_project_plugin(const Project& project, const PluginId& id) {
    // Unlike `find_declared_plugin`, this also passes the project's plugin folder to the search.
    return executable_of(find_plugin_provider(*project_plugin_folder(project), project.project_folder,
                                              project.plugin_dependencies, id),
                         id);
}

std::shared_ptr<const ConnectionResolver> make_connection_resolver(const Project& project) {
    auto resolver = std::make_shared<ConnectionResolver>();
    // Only a pointer is kept, so the project must outlive the resolver and its profiles must stay
    // where they are.
    resolver->profiles = &project.profiles;
    resolver->project_folder = project.project_folder;
    // The lambda owns copies of the folder and dependencies and doesn't refer back to the project.
    // They are fixed here, so later changes to the project's dependencies don't reach this
    // resolver.
    resolver->find_plugin = [plugin_folder = project_plugin_folder(project), folder = project.project_folder,
                             dependencies = project.plugin_dependencies](const PluginId& id) {
        return executable_of(find_plugin_provider(*plugin_folder, folder, dependencies, id), id);
    };
    resolver->render_settings = [](const ConnectionEntry& entry) {
        return render_connection(entry.settings);
    };
    return resolver;
}

}  // namespace kiv
