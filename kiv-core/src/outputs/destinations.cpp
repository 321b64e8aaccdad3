/*
 * Turns the destinations declared on a Binding's outputs into resolved ones, and works out on the
 * way which settings of a profile are secret. resolve_destinations walks the outputs in order,
 * takes the profile already chosen for each destination, shows that profile's entry to the
 * templates as `destination`, and renders path and options against it. The entry comes from
 * find_profile_entry, which registers the secrets for masking before it renders the settings.
 * Which fields are secret is asked of the plugin, through a process-wide cache behind a mutex; key
 * names decide when the plugin gives no answer.
 */
#include "kiv-core/src/outputs/destinations.h"

#include <map>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "lib/jinja/value.h"
#include "lib/text/ascii.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;
using DescriptionKey = std::tuple<std::string, ProfileRole, std::string>;

// The key holds the project folder beside role and type, so two projects in one process don't
// share an answer. `lock` guards the map.
struct DescriptionCache {
    std::mutex lock;
    std::map<DescriptionKey, std::optional<PluginDescription>> descriptions;
};

DescriptionCache& description_cache() {
    static DescriptionCache cache;
    return cache;
}

std::optional<PluginDescription> ask_plugin(const BindingState& state, ProfileRole role,
                                            std::string_view type) {
    // `local` has no plugin to ask. Its empty description is not the same as none: with it,
    // find_profile_entry doesn't fall back to judging settings by their key names.
    if (type == "local") return PluginDescription{};
    PluginId id{role == ProfileRole::destination ? PluginKind::destination : PluginKind::source,
                std::string(type)};
    auto found = plugin_context(state, id);
    if (!found) return std::nullopt;
    auto plugin = output_plugin(state, *found);
    if (!plugin) return std::nullopt;
    PluginDescription description;
    // Capabilities come from the plugin's hello, the other fields from the separate describe call
    // below.
    description.capabilities = hello_info(*plugin).capabilities;
    auto described = describe_plugin(*plugin);
    if (!described) return std::nullopt;
    description.message_limit = described->message_limit;
    description.identifier_quote = described->identifier_quote;
    for (const auto& field : described->connection_fields)
        if (field.secret) description.secret_fields.push_back(field.name);
    // The plugin is moved away here, so whatever is wanted from it has to be read above.
    release_output_plugin(state, std::move(*plugin));
    return description;
}

const std::string& destination_template_name(const BindingState& state) { return state.context.report->name; }

}  // namespace

std::optional<PluginDescription> resolve_destination_settings(const BindingState& state, ProfileRole role,
                                                              std::string_view type) {
    DescriptionKey key{project_folder(state).string(), role, std::string(type)};
    auto& cache = description_cache();
    {
        std::lock_guard hold(cache.lock);
        // A stored none counts as found too, so a plugin that could not be asked is not tried
        // again in this process.
        if (auto found = cache.descriptions.find(key); found != cache.descriptions.end())
            return found->second;
    }
    // Not under the lock: the plugin runs meanwhile. Two threads may both ask; either answer serves.
    auto description = ask_plugin(state, role, type);
    std::lock_guard hold(cache.lock);
    // Overwrites an entry another thread may have stored meanwhile, so the last to finish decides
    // what later calls get.
    cache.descriptions.insert_or_assign(key, description);
    return description;
}

// Matches anywhere in the key and ignores ASCII case, so `API_Key` counts and so does `keyboard`.
// Nested keys are not searched, and settings that are no object give an empty list.
std::vector<std::string> secret_named_keys(const Json& settings) {
    std::vector<std::string> keys;
    if (!settings.is_object()) return keys;
    for (const auto& [key, value] : settings.items()) {
        const std::string lower = text::ascii_lower(key);
        for (const char* word : {"password", "secret", "token", "key", "credential"}) {
            if (lower.find(word) == std::string::npos) continue;
            keys.push_back(key);
            // One hit is enough: `secret_token` contains two of the words but must be listed once.
            break;
        }
    }
    return keys;
}

// Searches the text as written, so it has to be given the settings before they are rendered.
// Values that are not strings are passed over.
std::vector<std::string> secret_env_keys(const Json& settings) {
    std::vector<std::string> keys;
    if (!settings.is_object()) return keys;
    for (const auto& [key, value] : settings.items())
        if (value.is_string() && value.get_ref<const std::string&>().find("KIV_SECRET_") != std::string::npos)
            keys.push_back(key);
    return keys;
}

std::optional<Connection> find_profile_entry(const BindingState& state, std::string_view name,
                                             ProfileRole role) {
    const Profiles& profiles = state.context.project->profiles;
    auto found = find_profile(profiles, role, name);
    const auto* entry = std::get_if<ProfileEntryFound>(&found);
    // A profile that delivers nowhere ends here as well, since it has no settings to show.
    if (!entry) return std::nullopt;
    const auto& named = profiles.of(role);
    auto profile = named.find(std::string(name));
    std::string target = chosen_target(profiles, profile == named.end() ? nullptr : &profile->second);
    const ProfileTarget& settings = *entry->entry;
    std::vector<std::string> secrets = secret_env_keys(settings.settings);
    auto description = resolve_destination_settings(state, role, settings.type);
    // A plugin's own list replaces the guess from key names even when that list is empty. Keys
    // already collected for mentioning KIV_SECRET_ are skipped, so none is listed twice.
    for (auto& key : description ? description->secret_fields : secret_named_keys(settings.settings))
        if (std::find(secrets.begin(), secrets.end(), key) == secrets.end()) secrets.push_back(key);
    // Done before the settings are rendered, so masking already knows these secrets while the
    // rendering runs.
    register_profile_secrets(settings.settings, secrets);
    Json fields = settings.settings;
    // Without a resolver the settings are passed on as written, placeholders included.
    if (state.pool && state.pool->resolver && state.pool->resolver->render_settings) {
        auto rendered =
            state.pool->resolver->render_settings(ConnectionEntry{settings.type, settings.settings});
        // The rendering error is dropped: callers can't tell this from a profile without an entry.
        if (!rendered) return std::nullopt;
        fields = std::move(*rendered);
    }
    return Connection{std::string(name), std::move(target), settings.type, std::move(fields),
                      std::move(secrets)};
}

// Recurses through arrays and objects and renders only strings, not object keys. In `{"to": ["{{ x
// }}", 5]}` the key `to` and the number 5 come back as they are. A rendered string stays a string,
// even when its text reads like a number.
std::expected<Json, TemplateErrorText> render_json_value(const Renderer& renderer, const std::string& name,
                                                         const Json& value) {
    if (value.is_string()) {
        auto rendered = render_template(renderer, name, value.get<std::string>(), jinja::Value(), false);
        if (!rendered) return std::unexpected(rendered.error());
        return Json(std::move(*rendered));
    }
    if (value.is_array()) {
        Json items = Json::array();
        for (const auto& item : value) {
            auto rendered = render_json_value(renderer, name, item);
            if (!rendered) return rendered;
            items.push_back(std::move(*rendered));
        }
        return items;
    }
    if (value.is_object()) {
        Json entries = Json::object();
        for (const auto& [key, item] : value.items()) {
            auto rendered = render_json_value(renderer, name, item);
            if (!rendered) return rendered;
            entries[key] = std::move(*rendered);
        }
        return entries;
    }
    return value;
}

// Appends to each output's state, so it must run once per state; a second call would list each
// destination twice. After a failure, the destinations resolved before it stay in the state.
RunResult<void> resolve_destinations(BindingState& state) {
    if (state.context.request->no_deliver) return {};
    const auto& outputs = binding_outputs(state);
    // With no destination declared, no renderer is asked for, so a failure to get one can't fail
    // such a run.
    if (std::ranges::all_of(outputs, [](const Output& output) { return output.destinations.empty(); }))
        return {};
    auto renderer = output_renderer(state);
    if (!renderer) return std::unexpected(renderer.error());
    const Renderer& render = **renderer;
    const std::string& name = destination_template_name(state);
    std::size_t running = 0;
    for (std::size_t position = 0; position < outputs.size(); ++position) {
        for (const auto& declared : outputs[position].destinations) {
            // Counts across all outputs and moves on for each declared destination, also one that
            // delivers nowhere. With two destinations on the first output and one on the second,
            // the latter has index 2. `destination_profiles` must be in this same order.
            const std::size_t index = running++;
            std::optional<std::string> profile;
            if (state.resolved_connections && index < state.resolved_connections->destination_profiles.size())
                profile = state.resolved_connections->destination_profiles[index];
            if (!profile)
                return run_failure(DiagnosticCode::run_failed,
                                   fmt::format("destination `{}` has no profile", declared.profile));
            OutputState& output = state.outputs.at(position);
            auto found = find_profile(state.context.project->profiles, ProfileRole::destination, *profile);
            // Still recorded, under its profile name but without options, attachments or path, so
            // the output's list keeps one entry for each declared destination.
            if (std::holds_alternative<ProfileDeliversNowhere>(found)) {
                output.destinations.push_back(
                    ResolvedDestination{*profile, Json::object(), {}, std::nullopt});
                continue;
            }
            // The renderer outlives this pass of the loop, so each way out below clears
            // `destination` again, error returns included. Otherwise later templates would see
            // this profile's entry.
            set_destination(render, find_profile_entry(state, *profile, ProfileRole::destination));
            ResolvedDestination resolved{*profile, Json::object(), declared.attach, std::nullopt};
            if (declared.path) {
                auto path = render_template(render, name, *declared.path, jinja::Value(), false);
                if (!path) {
                    set_destination(render, std::nullopt);
                    return run_failure(DiagnosticCode::run_failed,
                                       fmt::format("output path: {}", path.error().text()));
                }
                // The file name would carry the secret onto disk and into every listing of the
                // folder, where no mask reaches it.
                if (contains_secret(*path)) {
                    set_destination(render, std::nullopt);
                    return run_failure(
                        DiagnosticCode::run_failed,
                        fmt::format(
                            "{}: the destination path `{}` holds a secret; a secret is never put into a "
                            "path or file name, so take it out of `path:`",
                            output_label(outputs[position], position), mask_text(*path).view()));
                }
                resolved.path = std::move(*path);
            }
            for (const auto& [key, value] : declared.options.items()) {
                auto rendered = render_json_value(render, name, value);
                if (!rendered) {
                    set_destination(render, std::nullopt);
                    return run_failure(DiagnosticCode::run_failed,
                                       fmt::format("destination `{}` option `{}`: {}", *profile, key,
                                                   rendered.error().text()));
                }
                resolved.options[key] = std::move(*rendered);
            }
            set_destination(render, std::nullopt);
            // Added only after path and options have all rendered, so a failure leaves no
            // half-resolved destination behind.
            output.destinations.push_back(std::move(resolved));
        }
    }
    return {};
}

}  // namespace kiv
