// Queries: WITH, set operations, SELECT and its clauses, VALUES, ORDER BY, LIMIT and FETCH.

#include <array>
#include <string_view>

#include "lib/sql/parser_impl.h"

namespace sql::detail {

// Reads one whole query: the CTEs, then the body, then the tail. The tail is read after the whole
// body, so in SELECT 1 UNION SELECT 2 ORDER BY 1 the order belongs to the union and not to its
// right side. The guard counts nesting, because brackets and CTE bodies call back into this
// method.
QueryPtr Parser::query() {
    DepthGuard guard(*this);
    auto q = std::make_unique<Query>();
    if (at_word("with")) with_clause(*q);
    q->body = query_body(0);
    query_tail(*q);
    return q;
}

// Leaves the position just after the last CTE, so statement() can also call it alone to see
// whether a query or a modifying verb follows.
void Parser::with_clause(Query& q) {
    expect_word("with");
    q.recursive = accept_word("recursive");
    do {
        Cte cte;
        cte.name = identifier();
        if (at_symbol("(")) cte.columns = identifier_list();
        expect_word("as");
        // These hints are read and dropped: AS MATERIALIZED ( and AS NOT MATERIALIZED ( give the
        // same Cte.
        accept_word("not");
        accept_word("materialized");
        expect_symbol("(");
        if (at_query_start()) {
            cte.query = query();
        } else {
            // A data-modifying body (INSERT ... RETURNING): read leniently, its calls kept.
            cte.modifies_data = true;
            // Stops at the `)` that has no partner inside the body, which is the one expected
            // below.
            read_leniently(cte.calls);
        }
        expect_symbol(")");
        if (dialect == Dialect::Postgres) search_and_cycle(cte);
        q.ctes.push_back(std::move(cte));
    } while (accept_symbol(","));
}

// The order and cycle columns of a recursive CTE: SEARCH { DEPTH | BREADTH } FIRST BY a, b SET c,
// then CYCLE a, b SET c [TO mark DEFAULT mark] USING path.
void Parser::search_and_cycle(Cte& cte) {
    // Shared by SEARCH and CYCLE, which both hold a column list followed by SET and a name. The
    // names are checked and dropped.
    auto columns_and_set = [&] {
        do {
            identifier();
        } while (accept_symbol(","));
        expect_word("set");
        identifier();
    };
    if (accept_word("search")) {
        if (!accept_word("depth")) expect_word("breadth");
        expect_word("first");
        expect_word("by");
        columns_and_set();
    }
    if (accept_word("cycle")) {
        columns_and_set();
        if (accept_word("to")) {
            // The marks are expressions, so unlike the column names they are kept, the TO value
            // first and the DEFAULT value second.
            cte.cycle_marks.push_back(primary());
            expect_word("default");
            cte.cycle_marks.push_back(primary());
        }
        expect_word("using");
        identifier();
    }
}

namespace {

// Set operators by binding: INTERSECT binds tighter than UNION, EXCEPT and MINUS.
int set_precedence(std::string_view lower) {
    if (lower == "union" || lower == "except" || lower == "minus") return 1;
    if (lower == "intersect") return 2;
    return 0;
}

}  // namespace

// Precedence climbing: takes the operators that bind tighter than min_precedence and leaves the
// rest to its caller. In a UNION b INTERSECT c, UNION calls in with 1, the inner call takes
// INTERSECT (2 > 1), and the result is a UNION (b INTERSECT c). In a INTERSECT b UNION c, the
// inner call stops at UNION (1 <= 2), and the outer loop joins (a INTERSECT b) with c.
std::unique_ptr<QueryBody> Parser::query_body(int min_precedence) {
    auto left = query_primary();
    for (;;) {
        // A quoted name such as "union" is not a Word token, so it never acts as an operator.
        if (peek().kind != TokenKind::Word) return left;
        std::string op = text::ascii_lower(text(peek()));
        int precedence = set_precedence(op);
        if (precedence == 0 || precedence <= min_precedence) return left;
        // `* EXCEPT (a, b)` is a column list, never a set operation.
        if (op == "except" && at_symbol("(", 1) && !at_query_start(1)) return left;
        ++pos;
        if (accept_word("all"))
            op += " all";
        else if (accept_word("distinct"))
            op += " distinct";
        // The words gather in one lower-case string, such as `union all by name`. UNION and UNION
        // DISTINCT stay apart as `union` and `union distinct`.
        if (accept_word("by")) {
            expect_word("name");
            op += " by name";
        }
        auto body = std::make_unique<QueryBody>();
        body->kind = BodyKind::SetOperation;
        body->set_operator = std::move(op);
        body->left = std::move(left);
        // Passing the operator's own precedence groups equal operators to the left: in a UNION b
        // EXCEPT c the inner call returns b at EXCEPT (1 <= 1), and the loop then builds (a UNION
        // b) EXCEPT c.
        body->right = query_body(precedence);
        left = std::move(body);
    }
}

// Reads one operand of a set operation. The last line needs no return after it, because fail()
// throws.
std::unique_ptr<QueryBody> Parser::query_primary() {
    DepthGuard guard(*this);
    auto body = std::make_unique<QueryBody>();
    if (accept_symbol("(")) {
        body->kind = BodyKind::Nested;
        // A full query() inside the brackets keeps its own ORDER BY and LIMIT, apart from those of
        // the query around it.
        body->nested = query();
        expect_symbol(")");
        return body;
    }
    if (at_word("select")) {
        // The kind stays at QueryBody's default here and in the FROM-first form below, while the
        // other forms set it.
        body->select = select_core();
        return body;
    }
    if (dialect == Dialect::DuckDb && at_word("from")) {
        body->select = from_first_select();
        return body;
    }
    if (accept_word("values")) {
        body->kind = BodyKind::Values;
        body->values = values_rows();
        return body;
    }
    if (accept_word("table")) {
        body->kind = BodyKind::Table;
        body->table = object_name();
        return body;
    }
    fail("a query");
}

// VALUES (1, 2), (3, 4) gives two rows of two values, and VALUES 1, 2 gives two rows of one. The
// widths of the rows are not compared.
std::vector<std::vector<ExprPtr>> Parser::values_rows() {
    std::vector<std::vector<ExprPtr>> rows;
    do {
        if (accept_symbol("(")) {
            rows.push_back(expr_list());
            expect_symbol(")");
        } else {
            // DuckDB and Spark accept VALUES 1, 2 as rows of one column.
            std::vector<ExprPtr> row;
            row.push_back(expr());
            rows.push_back(std::move(row));
        }
    } while (accept_symbol(","));
    return rows;
}

std::unique_ptr<Select> Parser::select_core() {
    auto s = std::make_unique<Select>();
    expect_word("select");
    if (accept_word("distinct")) {
        s->distinct = true;
        if (accept_word("on")) {
            expect_symbol("(");
            s->distinct_on = expr_list();
            expect_symbol(")");
        }
    } else {
        // ALL is the default, so it leaves no mark on the Select.
        accept_word("all");
    }
    if (accept_word("top")) {
        // primary() reads the count alone; a full expression could take the star in TOP 5 * FROM t
        // for a multiplication. The count goes into distribution, where query_tail() also puts the
        // SORT BY, CLUSTER BY and DISTRIBUTE BY expressions.
        s->distribution.push_back(primary());
        accept_word("percent");
    }
    // PostgreSQL lets the list be empty, though not after DISTINCT: SELECT FROM t.
    bool empty_list = dialect == Dialect::Postgres && !s->distinct && at_clause_after_select_list();
    if (!empty_list) s->items = select_items();
    if (accept_word("into")) {
        // The chain takes at most one of these words, and none is recorded. The name stored in
        // `into` is what makes statement() class such a query as Modify.
        accept_word("temporary") || accept_word("temp") || accept_word("unlogged");
        accept_word("table");
        s->into = object_name();
    }
    if (accept_word("from")) s->from = from_list();
    select_tail(*s);
    return s;
}

// FROM t [SELECT ...] [WHERE ...]: DuckDB's order, with the select list optional.
std::unique_ptr<Select> Parser::from_first_select() {
    auto s = std::make_unique<Select>();
    s->from_first = true;
    expect_word("from");
    s->from = from_list();
    // Without SELECT, as in FROM t, items stays empty; from_first tells this apart from
    // PostgreSQL's empty select list.
    if (accept_word("select")) {
        if (accept_word("distinct")) s->distinct = true;
        s->items = select_items();
    }
    select_tail(*s);
    return s;
}

// Each clause is optional, but apart from WINDOW and QUALIFY the order is fixed. A WHERE after
// GROUP BY stays unread here, and a caller fails on it.
void Parser::select_tail(Select& s) {
    if (accept_word("where")) s.where = expr();
    if (at_word("group") && at_word("by", 1)) {
        pos += 2;
        group_by(s);
    }
    if (accept_word("having")) s.having = expr();
    // WINDOW and QUALIFY come in either order.
    auto window_clause = [&] {
        if (!accept_word("window")) return;
        do {
            NamedWindow w;
            w.name = identifier();
            expect_word("as");
            expect_symbol("(");
            window_spec(w.spec);
            expect_symbol(")");
            s.windows.push_back(std::move(w));
        } while (accept_symbol(","));
    };
    window_clause();
    if (accept_word("qualify")) s.qualify = expr();
    window_clause();
}

void Parser::group_by(Select& s) {
    // PostgreSQL's GROUP BY ALL | DISTINCT before the list; DuckDB's GROUP BY ALL stands alone.
    if (dialect == Dialect::Postgres && (at_word("all") || at_word("distinct")) &&
        !at_clause_after_select_list(1)) {
        // Must be read before the step, while the word is still current: ALL gives false and
        // DISTINCT gives true. A PostgreSQL GROUP BY ALL with no list after it fails the
        // look-ahead and falls to the next branch.
        s.group_by_distinct = at_word("distinct");
        ++pos;
    } else if (accept_word("all")) {
        s.group_by_all = true;
        return;
    }
    do {
        s.group_by.push_back(grouping_element());
    } while (accept_symbol(","));
    // Spark: GROUP BY a, b WITH ROLLUP / WITH CUBE.
    if (at_word("with") && (at_word("rollup", 1) || at_word("cube", 1))) pos += 2;
}

// An expression, the empty grouping set (), or GROUPING SETS (...) of further such elements.
ExprPtr Parser::grouping_element() {
    // GROUPING SETS may hold further GROUPING SETS, so this method calls itself and has to count
    // its depth.
    DepthGuard guard(*this);
    std::size_t begin = peek().begin;
    // `()` holds no expression for expr() to read, so it is caught first and becomes an empty Row.
    if (at_symbol("(") && at_symbol(")", 1)) {
        pos += 2;
        auto empty = make(ExprKind::Row, begin);
        close(*empty);
        return empty;
    }
    // All three tokens must match, so a column named grouping and the call GROUPING(a) still go to
    // expr().
    if (!(at_word("grouping") && at_word("sets", 1) && at_symbol("(", 2))) return expr();
    // Stored as a call whose name has the two words as its parts. GROUPING SETS ((a, b), a, ())
    // gets three args, the last of them an empty Row.
    auto sets = make(ExprKind::Function, begin);
    sets->name.parts.push_back(identifier_from(next()));
    sets->name.parts.push_back(identifier_from(next()));
    expect_symbol("(");
    do {
        sets->args.push_back(grouping_element());
    } while (accept_symbol(","));
    expect_symbol(")");
    close(*sets);
    return sets;
}

// A word that can follow a select list, or the end of the query; none of them starts an expression.
bool Parser::at_clause_after_select_list(std::size_t ahead) const {
    static constexpr std::array<std::string_view, 14> words = {
        "from",   "into",      "where", "group", "having", "window", "union",
        "except", "intersect", "order", "limit", "offset", "fetch",  "for",
    };
    if (peek(ahead).kind == TokenKind::End || at_symbol(";", ahead) || at_symbol(")", ahead)) return true;
    for (std::string_view word : words) {
        if (at_word(word, ahead)) return true;
    }
    return false;
}

// After AS a name may be a string or any word, even a reserved one: AS 'total', AS order. Without
// AS a reserved word is no alias, so in SELECT a FROM t the word FROM ends the item.
std::vector<SelectItem> Parser::select_items() {
    std::vector<SelectItem> items;
    do {
        SelectItem item;
        item.expr = expr();
        if (accept_word("as")) {
            if (peek().kind == TokenKind::String) {
                item.alias = identifier_from(next());
            } else if (peek().kind == TokenKind::Word || peek().kind == TokenKind::QuotedName) {
                item.alias = identifier_from(next());
            } else {
                fail("a name");
            }
        } else if (at_name() && !(at_word("from") || at_word("into"))) {
            item.alias = identifier();
        }
        items.push_back(std::move(item));
        // A trailing comma before FROM, as DuckDB allows.
        if (at_symbol(",") && dialect == Dialect::DuckDb && (at_word("from", 1) || at_end())) {
            // Steps over the comma and leaves the loop, whose condition would otherwise take the
            // comma as a promise of another item.
            ++pos;
            break;
        }
    } while (accept_symbol(","));
    return items;
}

// Descending order is the one modifier recorded; ASC, USING and NULLS FIRST or LAST are read and
// dropped.
std::vector<OrderItem> Parser::order_items() {
    std::vector<OrderItem> items;
    do {
        OrderItem item;
        item.expr = expr();
        if (accept_word("desc")) {
            item.descending = true;
        } else {
            accept_word("asc");
        }
        if (accept_word("using")) next();  // PostgreSQL's ORDER BY x USING >
        if (accept_word("nulls")) {
            if (!accept_word("first")) expect_word("last");
        }
        items.push_back(std::move(item));
    } while (accept_symbol(","));
    return items;
}

// Loops so that the clauses may come in different orders, such as OFFSET before LIMIT. It returns
// at the first token that begins no clause, for the caller to judge.
void Parser::query_tail(Query& q) {
    for (;;) {
        if (at_word("order") && at_word("by", 1)) {
            pos += 2;
            // ORDER BY ALL sets a flag and leaves order_by empty. The bracket test leaves ALL( to
            // order_items().
            if (at_word("all") && !at_symbol("(", 1)) {
                ++pos;
                q.order_by_all = true;
                accept_word("asc") || accept_word("desc");
                if (accept_word("nulls")) accept_word("first") || accept_word("last");
            } else {
                q.order_by = order_items();
            }
        } else if ((at_word("sort") || at_word("cluster") || at_word("distribute")) && at_word("by", 1)) {
            pos += 2;
            auto items = order_items();
            for (OrderItem& item : items) {
                // Moves each expression into the SELECT it applies to. body->select is null for
                // set operations, VALUES, TABLE and bracketed queries, hence the test.
                if (q.body && q.body->select) q.body->select->distribution.push_back(std::move(item.expr));
            }
        } else if (accept_word("limit")) {
            // LIMIT ALL leaves limit empty, just as a query without LIMIT does.
            if (!accept_word("all")) q.limit = expr();
            if (accept_symbol(",")) q.offset = expr();  // LIMIT offset, count
        } else if (accept_word("offset")) {
            q.offset = expr();
            accept_word("rows") || accept_word("row");
        } else if (accept_word("fetch")) {
            if (!accept_word("first")) expect_word("next");
            // The count may be left out, as in FETCH FIRST ROW ONLY, and fetch then stays empty.
            if (!at_word("row") && !at_word("rows")) q.fetch = expr();
            accept_word("percent");
            if (!accept_word("rows")) expect_word("row");
            if (accept_word("with")) {
                expect_word("ties");
            } else {
                expect_word("only");
            }
        } else if (at_word("for") &&
                   (at_word("update", 1) || at_word("share", 1) || at_word("no", 1) || at_word("key", 1))) {
            ++pos;
            q.locks_rows = true;
            // Taking the words in a loop covers FOR NO KEY UPDATE and FOR KEY SHARE as well as the
            // short forms. The strength of the lock is not kept, just the fact in locks_rows.
            while (accept_word("update") || accept_word("share") || accept_word("no") || accept_word("key")) {
            }
            if (accept_word("of")) {
                do {
                    object_name();
                } while (accept_symbol(","));
            }
            if (!accept_word("nowait") && accept_word("skip")) expect_word("locked");
        } else {
            return;
        }
    }
}

}  // namespace sql::detail
