/*
 * Matches requested relations with listed tables in both directions, from a table to the requests
 * that name it and from a request to whether a table exists; both go through same_relation, so
 * they can't disagree about what a match is.
 */
#include "kiv-core/src/catalog/requested_relations.h"

#include <algorithm>

#include "kiv-core/src/query/dialect_policy.h"
#include "lib/text/ascii.h"

namespace kiv {

namespace {

bool same_part(const DialectPolicy& policy, const std::string& a, const std::string& b) {
    if (policy.identifier_case == IdentifierCase::lower_unless_quoted) return a == b;
    // Under the other policies `Orders` matches `ORDERS`, which the exact comparison above keeps
    // apart.
    return text::ascii_lower(a) == text::ascii_lower(b);
}

}  // namespace

bool same_relation(const DialectPolicy& policy, const RequestedRelation& requested,
                   const CatalogTable& table) {
    return same_part(policy, requested.catalog, table.catalog) &&
           same_part(policy, requested.schema, table.schema) && same_part(policy, requested.name, table.name);
}

std::vector<std::string> matching_requests(const DialectPolicy& policy,
                                           const std::vector<RequestedRelation>& requested,
                                           const CatalogTable& table) {
    std::vector<std::string> texts;
    for (const RequestedRelation& relation : requested) {
        // Requests that resolve to the same table each add their text, so duplicates stay; no
        // match gives an empty list.
        if (same_relation(policy, relation, table)) texts.push_back(relation.request);
    }
    return texts;
}

bool find_catalog_relation(const DialectPolicy& policy, const std::vector<CatalogTable>& tables,
                           const RequestedRelation& requested) {
    return std::ranges::any_of(
        tables, [&](const CatalogTable& table) { return same_relation(policy, requested, table); });
}

}  // namespace kiv
