#pragma once
// The names a Binding's queries use, each once, in order of first appearance.

#include <string>
#include <vector>

#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/render_connections.h"

namespace kiv {

// The connections the entries run on, each once, in order of first appearance.
std::vector<std::string> distinct_query_profiles(const std::vector<ResolvedQuery>& queries);
// The profiles the queries set, each once, in order of first appearance.
std::vector<std::string> distinct_query_profiles(const std::vector<Query>& queries);
// The source tables the entries read, each once, in order of first appearance.
std::vector<std::string> distinct_query_dependencies(const std::vector<ResolvedQuery>& queries);

}  // namespace kiv
