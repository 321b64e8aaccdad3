/*
 * Walks lists of queries and gathers their connection, profile or dependency names through one
 * shared helper.
 */
#include "kiv-core/src/render/query_lists.h"

#include <algorithm>

namespace kiv {
namespace {

// Searches the list before each append: adding b, a, b gives b, a. Names are compared exactly,
// including case.
void add_unique(std::vector<std::string>& names, const std::string& name) {
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

}  // namespace

// Entries without a connection add nothing, so the result may be empty.
std::vector<std::string> distinct_query_profiles(const std::vector<ResolvedQuery>& queries) {
    std::vector<std::string> names;
    for (const ResolvedQuery& query : queries)
        if (query.connection) add_unique(names, *query.connection);
    return names;
}

std::vector<std::string> distinct_query_profiles(const std::vector<Query>& queries) {
    std::vector<std::string> names;
    for (const Query& query : queries)
        if (query.profile) add_unique(names, *query.profile);
    return names;
}

// Goes entry by entry, and within an entry in the order of its own dependencies.
std::vector<std::string> distinct_query_dependencies(const std::vector<ResolvedQuery>& queries) {
    std::vector<std::string> names;
    for (const ResolvedQuery& query : queries)
        for (const std::string& dependency : query.depends_on) add_unique(names, dependency);
    return names;
}

}  // namespace kiv
