/*
 * Reads a Binding's connection plan. A null plan is accepted throughout, so the result of
 * binding_plan can be passed on untested; the pointers returned belong to the Binding and its
 * plan.
 */
#include "kiv-core/src/manifest/binding_resolution.h"

#include <algorithm>

#include "kiv-core/src/render/render_connections.h"

namespace kiv {

const ConnectionPlan* binding_plan(const Set& binding) { return binding.connections.get(); }

const ResolvedQuery* resolved_query(const ConnectionPlan* plan, const std::string& name) {
    if (!plan) return nullptr;
    auto found = std::ranges::find(plan->queries, name, &ResolvedQuery::name);
    return found == plan->queries.end() ? nullptr : &*found;
}

std::string destination_profile(const ConnectionPlan* plan, std::size_t index,
                                const Destination& destination) {
    // An index past the end and an empty slot both fall back to the declared profile.
    if (plan && index < plan->destination_profiles.size() && plan->destination_profiles[index])
        return *plan->destination_profiles[index];
    return destination.profile;
}

}  // namespace kiv
