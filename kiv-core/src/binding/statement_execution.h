#pragma once
// Running one statement of a Binding on its pooled connection: the statement is logged and sent,
// its Arrow result streamed batch by batch into `<run folder>/.spool/<n>.arrow`, and the result
// set of a query that makes a tab recorded in the Binding's state. Nothing of a result is held
// beyond the frame being written.

#include <cstdint>
#include <string>

#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/values/group_thousands.h"

namespace kiv {

struct BindingState;
struct PooledConnection;
struct RenderedStatement;

RunResult<> execute_queries(BindingState& state, PooledConnection& connection, std::uint64_t statement_number,
                            const RenderedStatement& statement);

}  // namespace kiv
