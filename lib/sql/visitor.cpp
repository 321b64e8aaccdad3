/*
 * Walks the syntax tree depth first and shows the visitor each statement, table reference and
 * function call it reaches. The methods of `Walker` call each other recursively, since expressions
 * hold queries and queries hold tables and expressions. Each returns false once the visitor has
 * asked to stop, and its callers pass that up at once, so nothing more is visited. `walk` turns
 * the final answer into a `Walk`.
 */
#include "lib/sql/visitor.h"

namespace sql {
namespace {

struct Walker {
    Visitor& visitor;

    bool expr(const ExprPtr& e) {
        // A null expression is a part the query doesn't have, such as a missing WHERE; the walk
        // goes on.
        if (!e) return true;
        // A call is shown before its arguments: `f(g(x))` gives `f`, then `g`.
        if (e->kind == ExprKind::Function && visitor.function(*e) == Walk::stop) return false;
        return exprs(e->args) && exprs(e->extra) && queries(e->queries) && window(e->over.get());
    }

    bool exprs(const std::vector<ExprPtr>& list) {
        for (const ExprPtr& e : list) {
            if (!expr(e)) return false;
        }
        return true;
    }

    bool orders(const std::vector<OrderItem>& items) {
        for (const OrderItem& item : items) {
            if (!expr(item.expr)) return false;
        }
        return true;
    }

    bool window(const WindowSpec* spec) {
        // A call without a window has a null spec.
        if (spec == nullptr) return true;
        return exprs(spec->partition_by) && orders(spec->order_by) && exprs(spec->frame);
    }

    bool queries(const std::vector<QueryPtr>& list) {
        for (const QueryPtr& q : list) {
            if (q && !query(*q)) return false;
        }
        return true;
    }

    bool rows(const std::vector<std::vector<ExprPtr>>& values) {
        for (const auto& row : values) {
            if (!exprs(row)) return false;
        }
        return true;
    }

    bool table(const TableRefPtr& t) {
        if (!t) return true;
        // A join is shown before its two sides, and a derived table before the query inside it.
        if (visitor.table(*t) == Walk::stop) return false;
        if (!exprs(t->args) || !rows(t->values)) return false;
        if (t->query && !query(*t->query)) return false;
        if (!table(t->left) || !table(t->right) || !expr(t->on)) return false;
        for (const TableRefPtr& f : t->functions) {
            if (!table(f)) return false;
        }
        return exprs(t->extra);
    }

    bool select(const Select& s) {
        if (!exprs(s.distinct_on)) return false;
        // With `from_first` the tables come before the select items, otherwise after them. Just
        // one of the two loops runs, so no table is shown twice.
        if (s.from_first) {
            for (const TableRefPtr& t : s.from) {
                if (!table(t)) return false;
            }
        }
        for (const SelectItem& item : s.items) {
            if (!expr(item.expr)) return false;
        }
        if (!s.from_first) {
            for (const TableRefPtr& t : s.from) {
                if (!table(t)) return false;
            }
        }
        if (!expr(s.where) || !exprs(s.group_by) || !expr(s.having)) return false;
        for (const NamedWindow& w : s.windows) {
            if (!window(&w.spec)) return false;
        }
        return expr(s.qualify) && exprs(s.distribution);
    }

    bool body(const QueryBody* b) {
        if (b == nullptr) return true;
        // The kind tells which member is filled: `select` and `nested` are dereferenced without a
        // check and must be set for their kinds.
        switch (b->kind) {
            case BodyKind::Select:
                return select(*b->select);
            case BodyKind::SetOperation:
                return body(b->left.get()) && body(b->right.get());
            case BodyKind::Values:
                return rows(b->values);
            case BodyKind::Nested:
                return query(*b->nested);
            // Such a body calls no visitor method, not even `table`.
            case BodyKind::Table:
                return true;
        }
        return true;
    }

    bool query(const Query& q) {
        // Common table expressions are walked before the body that may use them.
        for (const Cte& cte : q.ctes) {
            if (cte.query && !query(*cte.query)) return false;
            if (!exprs(cte.calls) || !exprs(cte.cycle_marks)) return false;
        }
        return body(q.body.get()) && orders(q.order_by) && expr(q.limit) && expr(q.offset) && expr(q.fetch);
    }
};

Walk result(bool finished) { return finished ? Walk::go_on : Walk::stop; }

}  // namespace

// Starts at a query, so the visitor's `statement` is not called.
Walk walk(const Query& query, Visitor& visitor) { return result(Walker{visitor}.query(query)); }

// The statement is shown first; a stop there keeps its query and calls from being walked.
Walk walk(const Statement& statement, Visitor& visitor) {
    if (visitor.statement(statement) == Walk::stop) return Walk::stop;
    Walker walker{visitor};
    if (statement.query && !walker.query(*statement.query)) return Walk::stop;
    return result(walker.exprs(statement.calls));
}

}  // namespace sql
