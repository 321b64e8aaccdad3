#pragma once
// The load already decided every Binding's connections with the Set's own vars and the run values
// it was given. Planning and the Binding pipeline decide them again for the Binding they hold;
// where that Binding and those values are the ones the load used (the clock's `now` excepted,
// which no two renders share), the load's decision is the answer, and rendering every query's
// SQL once more would only repeat it. The values are compared with the run context the load's
// renders saw, so that the zone isn't read again.

#include <nlohmann/json.hpp>

#include "kiv-core/src/render/var_functions.h"

namespace kiv {

struct Project;
struct Report;
struct ResolvedConnections;
struct RenderRequest;
struct RunContext;
struct Set;

// The load's decision for this Binding, or null when the Set, its vars or the run values differ
// from what the load decided with (then the caller resolves them itself).
const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars,
                                                const RenderRequest& request);

// The same for a Binding whose zone and run date are settled in its run context.
const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars, const RunContext& run,
                                                const VarOverrides& overrides);

}  // namespace kiv
