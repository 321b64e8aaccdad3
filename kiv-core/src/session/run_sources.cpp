/*
 * Walks the selected reports, keeps the Bindings that run on the schedule, and collects the
 * connection types of their load-time plans. Each new type is looked up as a source plugin and
 * started into the idle set. This is only a head start: whatever can't be determined is passed
 * over without a message.
 */
#include "kiv-core/src/session/run_sources.h"

#include <algorithm>
#include <set>
#include <vector>

#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/manifest/binding_resolution.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/selectors/selector.h"
#include "kiv-protocol/src/host/idle_plugins.h"

namespace kiv {

namespace {

std::vector<const Report*> selected_reports(const Project& project,
                                            const std::optional<std::string>& selector) {
    std::vector<const Report*> reports;
    if (selector) {
        // A selector that fails leaves the list empty, which must not be confused with having no
        // selector, where all reports are taken.
        if (auto resolved = resolve_selector(project, *selector)) reports = std::move(*resolved);
        return reports;
    }
    for (const Report& report : project.reports) reports.push_back(&report);
    return reports;
}

bool runs_for(const Set& binding, const std::optional<std::string>& schedule) {
    // Without a schedule each Binding passes; with one, a Binding that lists no schedules is left
    // out.
    return !schedule || std::ranges::find(binding.schedules, *schedule) != binding.schedules.end();
}

// The plugin types of the connections the Binding's queries run on, as the load decided them.
std::vector<std::string> connection_types(const Project& project, const Set& binding) {
    std::vector<std::string> types;
    const ConnectionPlan* plan = binding_plan(binding);
    if (!plan) return types;
    for (const ResolvedQuery& query : plan->queries) {
        // A query without a connection, or whose profile isn't found, adds no type. Types may
        // repeat here, as the caller drops duplicates.
        if (!query.connection) continue;
        const ProfileLookup found =
            find_profile(project.profiles, ProfileRole::connection, *query.connection);
        if (const auto* entry = std::get_if<ProfileEntryFound>(&found)) types.push_back(entry->entry->type);
    }
    return types;
}

}  // namespace

void start_run_sources(const Project& project, const std::optional<std::string>& selector,
                       const std::optional<std::string>& schedule, IdlePlugins& idle) {
    std::set<std::string> started;
    for (const Report* report : selected_reports(project, selector)) {
        for (const Set& binding : report->sets) {
            if (!runs_for(binding, schedule)) continue;
            for (const std::string& type : connection_types(project, binding)) {
                // The type is recorded before the lookup, so a plugin that isn't found is not
                // looked up again. Queries on `postgres`, `duckdb` and `postgres` lead to two
                // starts.
                if (!started.insert(type).second) continue;
                auto plugin = find_project_plugin(project, PluginId{PluginKind::source, type});
                if (plugin) idle.start(plugin->executable, plugin->plugin, project.project_folder);
            }
        }
    }
}

}  // namespace kiv
