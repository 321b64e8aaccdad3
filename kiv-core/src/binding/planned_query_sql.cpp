/*
 * Decides whether SQL rendered earlier can stand in for a fresh render, by walking the plan's
 * queries, the resolved ones and the Set's in step. The first mismatch throws away what was
 * gathered. The state's resolved connections must be filled before the call, since they are
 * dereferenced at once.
 */
#include "kiv-core/src/binding/planned_query_sql.h"

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/render_query.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/run_plan.h"

namespace kiv {

std::vector<std::shared_ptr<const std::string>> planned_query_sql(const BindingState& state) {
    const ResolvedConnections& resolved = *state.resolved_connections;
    const std::vector<Query>& queries = state.context.binding->set.queries;
    const PlannedSql* planned = resolved.planned_sql.get();
    // Equal sizes let one index serve the three lists below.
    if (!planned || planned->queries.size() != queries.size() || resolved.queries.size() != queries.size())
        return {};
    std::vector<std::shared_ptr<const std::string>> sql;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const ResolvedQuery& entry = resolved.queries[i];
        if (entry.name != queries[i].name || !entry.connection) return {};
        auto type = connection_type(*state.pool, *entry.connection);
        // A type that can't be determined counts as a mismatch too.
        if (!type || *type != planned->connection_type) return {};
        const PlannedQuerySql& query = planned->queries[i];
        if (!file_holds(state.context.project->project_folder / queries[i].sql_file, *query.source))
            return {};
        sql.push_back(query.sql);
    }
    return sql;
}

}  // namespace kiv
