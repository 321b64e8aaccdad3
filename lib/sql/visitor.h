#pragma once
// A walk over parsed statements that shows each statement, table reference and function call
// to a visitor, in text order, and stops when the visitor asks it to.

#include "lib/sql/ast.h"

namespace sql {

enum class Walk { go_on, stop };

class Visitor {
  public:
    virtual ~Visitor() = default;
    virtual Walk statement(const Statement&) { return Walk::go_on; }
    // Every table reference: plain tables, table functions, derived tables, joins.
    virtual Walk table(const TableRef&) { return Walk::go_on; }
    // Every call in any expression: scalar, aggregate and window functions alike.
    virtual Walk function(const Expr&) { return Walk::go_on; }
};

Walk walk(const Statement& statement, Visitor& visitor);
Walk walk(const Query& query, Visitor& visitor);

}  // namespace sql
