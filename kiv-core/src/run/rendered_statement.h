#pragma once
// One statement of a query as rendering left it, ready to execute.

#include <cstdint>
#include <string>

#include "kiv-core/src/sqlsplit/statements.h"

namespace kiv {

struct RenderedStatement {
    std::string query;
    std::string connection;
    std::string file;  // the SQL file as messages show it
    std::uint64_t line = 1;
    std::string sql;  // unmasked: only the plugin sees it
    bool holds_secret = false;
    // The last statement of a query whose result becomes a tab.
    bool makes_tab = false;
    StatementKind kind = StatementKind::Other;
};

// "{file}:{line}", as logs and messages name a statement.
std::string statement_label(const RenderedStatement& statement);

}  // namespace kiv
