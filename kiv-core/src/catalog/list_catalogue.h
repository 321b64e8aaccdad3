#pragma once
// Reading a connection's live catalogue: the requested tables and the relations of the
// requested schemas, each with its columns, types and comments, through the read-only query
// runner (one plugin process per query).

#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv-core/src/catalog/catalog_document.h"
#include "kiv-core/src/catalog/tables_file.h"
#include "kiv-core/src/query/read_only_query.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;

// The rows of one catalogue query, run with the largest row maximum; a result that reaches it
// is a failure, so that a document never lists part of a schema.
base::Result<Json> run_catalogue_query(const Project& project, std::string_view connection,
                                       std::string_view sql, const PluginLogSink& log_sink);

base::Result<CatalogDocument> list_catalogue(const Project& project, std::string_view connection,
                                             const Request& request,
                                             const PluginLogSink& log_sink = query_log_sink());

}  // namespace kiv
