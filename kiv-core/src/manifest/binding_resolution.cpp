#include "kiv-core/src/manifest/binding_resolution.h"

#include <algorithm>

#include "kiv-core/src/project/reports/report.h"
#include "kiv-core/src/render/render_connections.h"

namespace kiv {

std::optional<BindingResolution> binding_resolution(const Set& binding) {
    if (!binding.connections) return std::nullopt;
    const ConnectionPlan& plan = *binding.connections;
    BindingResolution resolution{plan.profile, {}, plan.destination_profiles};
    for (const ResolvedQuery& query : plan.queries)
        resolution.queries.push_back({query.name, query.depends_on, query.connection});
    return resolution;
}

std::vector<std::string> distinct_dependencies(const std::vector<ResolvedQueryEntry>& queries) {
    std::vector<std::string> names;
    for (const ResolvedQueryEntry& query : queries) {
        for (const std::string& name : query.depends_on) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

}  // namespace kiv
