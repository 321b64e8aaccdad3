#pragma once
// One statement of a query as rendering left it, ready to execute.

#include <cstdint>
#include <string>

#include "kiv-core/src/sqlsplit/statements.h"
#include "lib/text/shared_text.h"

namespace kiv {

struct RenderedStatement {
    std::string query;
    std::string connection;
    std::string file;  // the SQL file as messages show it
    // The compiled SQL file the query was rendered into, as messages show it: `line` counts
    // lines of this file, which the template's control blocks may have moved.
    std::string compiled_file;
    std::uint64_t line = 1;
    // Unmasked: only the plugin sees it. A part of the query's one rendered text, which its
    // statements share.
    text::SharedText sql;
    bool holds_secret = false;
    // The last statement of a query whose result becomes a tab.
    bool makes_tab = false;
    StatementKind kind = StatementKind::Other;
};

// "{file}:{line}", as logs and messages name a statement.
std::string statement_label(const RenderedStatement& statement);
// The statement as the log shows it, shared with the statement when nothing in it is masked.
text::SharedText logged_sql(const RenderedStatement& statement);

}  // namespace kiv
