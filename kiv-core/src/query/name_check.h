#pragma once
// The names in parsed SQL that the read-only query runner refuses: calls of a connection type's
// denied functions, and tables that name a file rather than a relation.

#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/query/dialect_policy.h"
#include "lib/sql/ast.h"
#include "lib/sql/visitor.h"

namespace kiv {

struct NameCheck {
    const DialectPolicy* policy = nullptr;  // none: no function is denied
    std::string refused;                    // the first refused name, as written
};

// A function name met in the walk: stops, keeping the name, when its last part (without the
// quotes around it) is denied, ignoring ASCII letter case.
sql::Walk check_sql_name(NameCheck& check, const sql::ObjectName& name);

// A table reference: a name with a part in single quotes is a file and refused on every type; so
// is, where the policy says so, a file-format word followed by a back-quoted path. A table
// function goes to `check_sql_name`; everything else lets the walk go on into it.
sql::Walk check_table_reference(NameCheck& check, const sql::TableRef& table);

// The first refused name in the statements, in text order, as written.
std::optional<std::string> find_refused_name(const std::vector<sql::Statement>& statements,
                                             const DialectPolicy* policy);

}  // namespace kiv
