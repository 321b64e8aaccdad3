#pragma once
// What the manifest and the option checks read of the connections the load decided for one
// Binding.

#include <cstddef>
#include <string>

#include "kiv-core/src/project/report.h"

namespace kiv {

struct ResolvedQuery;

// None when the load decided nothing for the Binding.
const ConnectionPlan* binding_plan(const Set& binding);

// The plan's entry of the query's name, the first of it; none without a plan or an entry.
const ResolvedQuery* resolved_query(const ConnectionPlan* plan, const std::string& name);

// The profile the plan holds for the destination at `index`, counted across the Binding's
// outputs from 0; else the profile the destination declares.
std::string destination_profile(const ConnectionPlan* plan, std::size_t index,
                                const Destination& destination);

}  // namespace kiv
