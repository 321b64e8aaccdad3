#pragma once
// What an unmanaged report (a `.sql` file without a YAML declaration) may run: only reading
// statements and temporary tables or views, on sessions opened read-only where nothing it runs
// needs to write. The check reads each statement's leading keyword, so it guards against
// mistakes, not against a statement built to get past it.

#include <span>
#include <string>
#include <vector>

#include "kiv-core/src/binding/run_error.h"

namespace kiv {

struct ConnectionPool;
struct LockedSession;
struct RenderedStatement;

// Fails on the first statement that is neither a query nor a temporary table or view.
RunResult<> check_unmanaged_statements(std::string_view report,
                                       std::span<const RenderedStatement> statements);

// Changes the read-only mode of a session; a session opened in the other mode is closed first,
// to be opened again in the new one.
void set_read_only(const LockedSession& session, bool read_only);

// Each connection stays writable when one of its statements makes a temporary table or view, or
// when a lookup was loaded into it; else it is read-only.
RunResult<> choose_read_only_modes(ConnectionPool& pool, std::span<const std::string> connections,
                                   std::span<const RenderedStatement> statements);

}  // namespace kiv
