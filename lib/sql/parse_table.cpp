// FROM lists: tables, table functions, derived tables, joins, LATERAL, PIVOT, samples, aliases.

#include <string_view>

#include "lib/sql/parser_impl.h"

namespace sql::detail {

// A comma binds looser than a join: FROM a, b JOIN c ON b.x = c.x gives two entries, and the
// second is the whole join.
std::vector<TableRefPtr> Parser::from_list() {
    std::vector<TableRefPtr> list;
    do {
        list.push_back(table_with_joins());
    } while (accept_symbol(","));
    return list;
}

// On success the join words are consumed and join_type holds them in lower case, with `join` at
// the end: LEFT OUTER JOIN gives `left outer join`, a plain JOIN gives `join`. On failure neither
// the position nor join_type changes.
bool Parser::join_ahead(std::string& join_type) {
    std::size_t start = pos;
    std::string words;
    auto take = [&](std::string_view w) {
        if (!accept_word(w)) return false;
        if (!words.empty()) words += ' ';
        words += w;
        return true;
    };
    // NATURAL is taken apart from the chain below because it can stand before the other words, as
    // in NATURAL LEFT JOIN.
    take("natural");
    if (take("left") || take("right")) {
        take("outer") || take("semi") || take("anti");
    } else if (take("full")) {
        take("outer");
    } else if (take("asof")) {
        take("left");
    } else {
        take("inner") || take("cross") || take("semi") || take("anti") || take("positional");
    }
    if (take("join")) {
        join_type = std::move(words);
        return true;
    }
    // Words taken without a JOIN after them are given back, so the caller sees the text as it was.
    pos = start;
    return false;
}

namespace {

// Expects the string built by join_ahead(), so the full names end in `join`. The prefix test also
// covers `natural left join`.
bool takes_condition(std::string_view join_type) {
    return !join_type.starts_with("natural") && join_type != "cross join" && join_type != "positional join";
}

}  // namespace

TableRefPtr Parser::table_with_joins() {
    DepthGuard guard(*this);
    return joins_onto(table_factor(), false);
}

// The joins that follow `left`, left to right. PostgreSQL and DuckDB also take a chain of joins
// as the right side of a join that waits for its condition: a JOIN b JOIN c ON c.x = b.x ON b.y =
// a.y. Such a chain is `nested`, and it ends before the condition of the join around it.
TableRefPtr Parser::joins_onto(TableRefPtr left, bool nested) {
    for (;;) {
        // In a nested chain this ON or USING belongs to the join around it, so it must stay
        // unread.
        if (nested && at_join_condition()) return left;
        std::string join_type;
        if (at_word("lateral") && at_word("view", 1)) {
            auto join = std::make_unique<TableRef>();
            join->kind = TableRefKind::Join;
            join->join_type = "lateral view";
            // The tree so far becomes the left side before `left` takes the new node; this keeps
            // one owner for each node and makes the tree grow to the left.
            join->left = std::move(left);
            join->right = lateral_view();
            left = std::move(join);
            continue;
        }
        if (!join_ahead(join_type)) return left;
        auto join = std::make_unique<TableRef>();
        join->kind = TableRefKind::Join;
        join->join_type = std::move(join_type);
        join->left = std::move(left);
        // Reads one table and not its joins, so a JOIN b ON p JOIN c ON q becomes (a JOIN b) JOIN
        // c.
        join->right = table_factor();
        bool chains = dialect == Dialect::Postgres || dialect == Dialect::DuckDb;
        if (chains && takes_condition(join->join_type) && !at_join_condition()) {
            DepthGuard guard(*this);
            // For a JOIN b JOIN c ON c.x = b.x ON b.y = a.y, the outer join has read b and sees
            // JOIN, not ON. The nested call joins b with c, takes the first ON and returns at the
            // second, which join_condition() below then gives to the outer join.
            join->right = joins_onto(std::move(join->right), true);
        }
        // Takes nothing when neither ON nor USING follows, so cross and natural joins pass through
        // here too.
        join_condition(*join);
        left = std::move(join);
    }
}

// USING SAMPLE does not get mistaken for a condition right after a table, because table_suffixes()
// has consumed it by then.
bool Parser::at_join_condition() const { return at_word("on") || at_word("using"); }

// ON expr, or USING (a, b) with PostgreSQL's name for the joined columns: USING (a) AS j.
void Parser::join_condition(TableRef& join) {
    if (accept_word("on")) {
        join.on = expr();
    } else if (accept_word("using")) {
        join.using_columns = identifier_list();
        if (dialect == Dialect::Postgres && accept_word("as")) join.alias = identifier();
    }
}

// LATERAL VIEW [OUTER] explode(x) t AS a, b
TableRefPtr Parser::lateral_view() {
    expect_word("lateral");
    expect_word("view");
    auto ref = std::make_unique<TableRef>();
    ref->kind = TableRefKind::Function;
    ref->lateral = true;
    accept_word("outer");
    std::size_t begin = peek().begin;
    ObjectName name = object_name();
    if (!at_symbol("(")) fail("`(`");
    // Copied here because the call below moves the name away.
    ref->name = name;
    ref->has_args = true;
    auto call = function_call(std::move(name), begin);
    ref->args = std::move(call->args);
    // The table alias and the column names are both optional: explode(x) t AS a, b gives alias t
    // with columns a and b, and explode(x) AS a gives a column alone.
    if (at_name() && !at_word("as")) ref->alias = identifier();
    if (accept_word("as")) {
        do {
            ref->alias_columns.push_back(identifier());
        } while (accept_symbol(","));
    }
    return ref;
}

TableRefPtr Parser::table_factor() {
    DepthGuard guard(*this);
    auto ref = std::make_unique<TableRef>();
    ref->lateral = accept_word("lateral");
    if (at_symbol("(")) {
        // A bracket opens either a derived table or a bracketed join, and both can begin with
        // `((select`. The look-ahead decides without moving the position.
        if (query_in_brackets(0)) {
            ++pos;
            ref->kind = TableRefKind::Derived;
            ref->query = query();
            expect_symbol(")");
        } else {
            ++pos;
            ref = table_with_joins();
            expect_symbol(")");
            // The extra node lets the suffixes below attach to the bracket as a whole: in (a JOIN
            // b ON p) j the alias j belongs to the Nested node, not to a or b.
            auto nested = std::make_unique<TableRef>();
            nested->kind = TableRefKind::Nested;
            nested->left = std::move(ref);
            ref = std::move(nested);
        }
    } else if (at_word("rows") && at_word("from", 1) && at_symbol("(", 2)) {
        // ROWS, FROM and `(` were all tested, so a table named rows still reads as a table.
        pos += 3;
        ref->kind = TableRefKind::Function;
        do {
            std::size_t begin = peek().begin;
            ObjectName name = object_name();
            if (!at_symbol("(")) fail("`(`");
            auto call = function_call(std::move(name), begin);
            // The column definitions of a function are checked and dropped.
            if (accept_word("as")) identifier_list();
            ref->functions.push_back(std::make_unique<TableRef>());
            ref->functions.back()->kind = TableRefKind::Function;
            ref->functions.back()->name = call->name;
            ref->functions.back()->has_args = true;
            ref->functions.back()->args = std::move(call->args);
        } while (accept_symbol(","));
        expect_symbol(")");
    } else {
        std::size_t begin = peek().begin;
        ref->name = object_name();
        // PostgreSQL's t*: the table with the tables that inherit from it, as plain t reads it.
        bool inheritors = dialect == Dialect::Postgres && accept_symbol("*");
        if (!inheritors && at_symbol("(")) {
            ref->has_args = true;
            // Without LATERAL the kind is left as it was, and has_args alone marks a table
            // function.
            if (ref->lateral) ref->kind = TableRefKind::Function;
            auto call = function_call(ref->name, begin);
            ref->args = std::move(call->args);
            // Expressions that the call keeps apart from its arguments join them here, so the
            // table holds them all in one list.
            for (ExprPtr& e : call->extra) ref->args.push_back(std::move(e));
        }
    }
    table_suffixes(*ref);
    return ref;
}

// Takes suffixes in whatever order they come until none matches. An alias is taken once; after
// that a further name ends the loop.
void Parser::table_suffixes(TableRef& t) {
    auto pivot_body = [&](std::size_t begin) {
        // PIVOT and UNPIVOT share this node. PIVOT (sum(x) AS total FOR m IN ('jan' AS j)) stores
        // sum(x) and 'jan' as args, while the aliases and the column m are dropped.
        auto e = make(ExprKind::Other, begin);
        e->text = "pivot";
        // Values with optional aliases: sum(x) AS total, 'jan' AS j.
        auto aliased_values = [&] {
            do {
                e->args.push_back(expr());
                std::optional<Identifier> ignored;
                // The null column list stops alias() from reading a bracket after the name.
                alias(ignored, nullptr);
            } while (accept_symbol(","));
        };
        expect_symbol("(");
        aliased_values();
        // Repeats because one PIVOT may hold several FOR ... IN groups.
        while (accept_word("for")) {
            if (at_symbol("(")) {
                identifier_list();
            } else {
                object_name();
            }
            expect_word("in");
            expect_symbol("(");
            aliased_values();
            expect_symbol(")");
        }
        expect_symbol(")");
        close(*e);
        t.extra.push_back(std::move(e));
    };
    for (;;) {
        std::size_t begin = peek().begin;
        if (at_word("with") && at_word("ordinality", 1)) {
            pos += 2;
        } else if ((at_word("version") || at_word("timestamp")) && at_word("as", 1) && at_word("of", 2)) {
            // `version` and `timestamp` are not reserved, so this case must come before the alias
            // case, which would take the word as a name in t VERSION AS OF 3.
            pos += 3;
            t.extra.push_back(expr());
        } else if (at_word("for") &&
                   (at_word("system_time", 1) || at_word("timestamp", 1) || at_word("version", 1))) {
            pos += 2;
            expect_word("as");
            expect_word("of");
            t.extra.push_back(expr());
        } else if (accept_word("tablesample")) {
            if (!at_symbol("(")) next();  // the method: BERNOULLI, SYSTEM
            // The sample's size and seed are skipped by matching brackets and not kept.
            skip_balanced("(", ")");
            if (accept_word("repeatable")) skip_balanced("(", ")");
        } else if (at_word("using") && at_word("sample", 1)) {
            pos += 2;
            // Accepts the size and method in different orders. For reservoir(50 ROWS) REPEATABLE
            // (100), the loop takes the method and skips its bracket, then the line after it takes
            // the seed.
            while (peek().kind == TokenKind::Number || at_symbol("%") || at_word("percent") ||
                   at_word("rows") || at_word("bernoulli") || at_word("system") || at_word("reservoir")) {
                ++pos;
                if (at_symbol("(")) skip_balanced("(", ")");
            }
            if (at_symbol("(")) skip_balanced("(", ")");
            if (accept_word("repeatable")) skip_balanced("(", ")");
        } else if (accept_word("pivot")) {
            pivot_body(begin);
        } else if (accept_word("unpivot")) {
            if (accept_word("include") || accept_word("exclude")) expect_word("nulls");
            pivot_body(begin);
        } else if (!t.alias && (at_word("as") || at_name())) {
            alias(t.alias, &t.alias_columns);
        } else {
            return;
        }
    }
}

// With AS, any word, quoted name or string will do, and anything else fails; without AS, a
// reserved word is no alias. When no alias follows, nothing is consumed and `name` keeps its
// value. A null `columns` means a column list is not looked for.
void Parser::alias(std::optional<Identifier>& name, std::vector<Identifier>* columns) {
    if (accept_word("as")) {
        if (peek().kind == TokenKind::Word || peek().kind == TokenKind::QuotedName ||
            peek().kind == TokenKind::String) {
            name = identifier_from(next());
        } else {
            fail("a name");
        }
    } else if (at_name()) {
        name = identifier();
    } else {
        return;
    }
    if (columns != nullptr && at_symbol("(")) *columns = identifier_list();
}

// ( a, b ) or, for a function's column list, ( a int, b text ).
std::vector<Identifier> Parser::identifier_list() {
    std::vector<Identifier> list;
    expect_symbol("(");
    do {
        list.push_back(identifier());
        // Anything but a comma or closing bracket after the name must be its type, which is read
        // and dropped.
        if (!at_symbol(",") && !at_symbol(")")) type_text();
    } while (accept_symbol(","));
    expect_symbol(")");
    return list;
}

}  // namespace sql::detail
