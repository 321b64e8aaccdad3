#pragma once
// The relations that a catalogue request names, as resolved, and how they are matched with the
// relations that the listing finds.

#include <string>
#include <vector>

#include "kiv-core/src/catalog/catalog_document.h"

namespace kiv {

struct RequestedRelation {
    std::string request;  // as written in the request
    std::string catalog;
    std::string schema;
    std::string name;
};

// Catalog, schema and name compared exactly under `lower_unless_quoted`, else ignoring ASCII
// letter case.
bool same_relation(const DialectPolicy& policy, const RequestedRelation& requested,
                   const CatalogTable& table);

// The request texts, in request order, that name the listed table.
std::vector<std::string> matching_requests(const DialectPolicy& policy,
                                           const std::vector<RequestedRelation>& requested,
                                           const CatalogTable& table);

// Whether one of the tables is the requested relation.
bool find_catalog_relation(const DialectPolicy& policy, const std::vector<CatalogTable>& tables,
                           const RequestedRelation& requested);

}  // namespace kiv
