#pragma once
// The checks that a query text passes before any plugin is started: it parses in the connection
// type's dialect, calls nothing that reaches outside the database, and is exactly one query.

#include <string_view>

#include "kiv-core/src/query/dialect_policy.h"
#include "lib/base/result.h"

namespace kiv {

// A refused name wins over the shape, so that a denied call in a second statement or in an
// `insert` is named. `SELECT ... INTO` and a `WITH` that changes data are not queries.
base::Result<void> check_read_only_sql(std::string_view sql, const DialectPolicy* policy);

}  // namespace kiv
