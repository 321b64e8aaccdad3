#pragma once
// One read-only query on a configured connection: checked before anything reaches the database,
// run on a plugin connection that the plugin itself keeps read-only, and given back as the rows
// document. Each call starts its own plugin process and ends it before returning.

#include <cstdint>
#include <string_view>

#include "kiv-core/src/query/rows_document.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;

inline constexpr std::uint64_t max_query_rows = 100000;

// Prints each plugin line to standard error as "{plugin}: {line}", masked, one write per line.
PluginLogSink query_log_sink();

// At most `max_rows` rows (1 to 100000); one more is asked for, so that `truncated` tells
// whether the result was longer. Every failure is one message; none starts a plugin before the
// text has passed its checks, and none sends `open` before the plugin has shown it can keep
// the connection read-only (or the connection is `databricks`).
base::Result<RowsDocument> run_read_only_query(const Project& project, std::string_view connection,
                                               std::string_view sql, std::uint64_t max_rows,
                                               PluginLogSink log_sink = query_log_sink());

}  // namespace kiv
