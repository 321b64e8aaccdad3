/*
 * Parses the query text once and runs the remaining two checks on the resulting statements: the
 * names they use, then their shape.
 */
#include "kiv-core/src/query/read_only_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/query/name_check.h"
#include "lib/sql/parser.h"

namespace kiv {

base::Result<void> check_read_only_sql(std::string_view sql, const DialectPolicy* policy) {
    auto statements = sql::parse_statements(sql, sql_dialect_of(policy));
    if (!statements)
        return base::fail(fmt::format("expected a single read-only query: {}", statements.error().message));
    // all_of holds for an empty list, so the count is what turns away a text without statements.
    // The verdict waits until the names have been checked.
    const bool one_query = statements->size() == 1 && std::ranges::all_of(*statements, [](const auto& s) {
                               return s.kind == sql::StatementKind::Query;
                           });
    if (auto refused = find_refused_name(*statements, policy)) {
        return base::fail(
            fmt::format("`{}` reads files, runs programs or reaches the network; `kiv query` refuses it and "
                        "nothing was run",
                        *refused));
    }
    if (!one_query) return base::fail("expected a single read-only query; nothing was run");
    return {};
}

}  // namespace kiv
