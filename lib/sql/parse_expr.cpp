// Expressions: operators by precedence, calls with their SQL call forms, CASE, casts,
// subqueries, literals of lists, structs and intervals, and the postfix forms of each dialect.

#include <array>

#include "lib/sql/parser_impl.h"

namespace sql::detail {
namespace {

// Binding strength, weakest first. expr() takes an operator only if its level is strictly above
// the minimum it was given, so moving a value here changes how expressions nest.
enum Precedence {
    p_none = 0,
    p_or = 1,
    p_and = 2,
    p_not = 3,
    p_is = 4,
    p_compare = 5,
    p_like = 6,
    p_other = 7,
    p_add = 8,
    p_multiply = 9,
    p_power = 10,
    p_at = 11,
};

constexpr std::array<std::string_view, 9> compare_symbols = {"=", "==", "<>", "!=", "<",
                                                             ">", "<=", ">=", "<=>"};
// These share p_other, which is tighter than comparison and looser than addition: `a || b + c`
// reads as a || (b + c).
constexpr std::array<std::string_view, 25> other_symbols = {
    "||",  "->",  "->>",  "#>", "#>>", "@>", "<@", "&&", "~", "!~", "~*", "!~*", "~~",
    "!~~", "~~*", "!~~*", "@@", "^@",  "#-", "<<", ">>", "&", "|",  "#",  "?|"};
// PostgreSQL's operators that its grammar reads itself; every other one (~<~, @, |/, ?) is one that
// the catalogue defines, read with one precedence.
constexpr std::array<std::string_view, 14> postgres_grammar_operators = {
    "+", "-", "*", "/", "%", "^", "<", ">", "=", "<=", ">=", "<>", "!=", "=>"};
constexpr std::array<std::string_view, 13> interval_units = {
    "year",        "month",       "week",    "day",    "hour",    "minute",    "second",
    "millisecond", "microsecond", "quarter", "decade", "century", "millennium"};
constexpr std::array<std::string_view, 6> like_words = {"like",   "ilike", "rlike",
                                                        "regexp", "glob",  "similar"};

// The match is exact, so words must be lowered before they are looked up.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
    for (std::string_view x : list) {
        if (x == item) return true;
    }
    return false;
}

// Expects lower case and accepts a plural by dropping one final "s": `days` is found as `day`.
bool is_interval_unit(std::string_view lower) {
    if (contains(interval_units, lower)) return true;
    return lower.ends_with("s") && contains(interval_units, lower.substr(0, lower.size() - 1));
}

}  // namespace

// True for a PostgreSQL symbol that starts with an operator character and is not in the grammar's
// own list. expr() asks this last, after its branches for the listed symbols.
bool Parser::at_user_operator() const {
    const Token& t = peek();
    if (dialect != Dialect::Postgres || t.kind != TokenKind::Symbol) return false;
    return is_postgres_operator_char(text(t).front()) && !contains(postgres_grammar_operators, text(t));
}

// Sets only the kind and the start. The caller adds the children and calls close() once the node's
// last token has been read, which gives the node its end.
ExprPtr Parser::make(ExprKind kind, std::size_t begin) const {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->begin = begin;
    return e;
}

// Stops in front of the closing bracket and leaves it to the caller. An empty list gives no items,
// and `1, 2,)` gives two.
std::vector<ExprPtr> Parser::expr_list() {
    std::vector<ExprPtr> list;
    if (at_symbol(")")) return list;
    do {
        if (at_symbol(")")) break;  // a trailing comma
        list.push_back(expr());
    } while (accept_symbol(","));
    return list;
}

// Precedence climbing: reads one operand, then keeps folding operators into `left` while they bind
// tighter than min_precedence. For `1 + 2 * 3`, the right side of + is read with minimum 8; * has
// 9 and is taken there, giving 1 + (2 * 3). For `1 * 2 + 3`, the right side is read with minimum
// 9, so + is refused and the outer loop takes it.
ExprPtr Parser::expr(int min_precedence) {
    DepthGuard guard(*this);
    ExprPtr left = unary();
    for (;;) {
        // This refers to the operator's token itself, so text(t) still gives the operator after
        // pos has moved on.
        const Token& t = peek();
        std::size_t begin = left->begin;
        std::string_view word = t.kind == TokenKind::Word ? text(t) : std::string_view{};
        // A `not` after an operand counts only when one of these words follows it. Nothing is
        // consumed yet, so any other `not` ends the expression and stays for the caller.
        bool negated =
            text::equals_ascii_lower(word, "not") &&
            (at_word("in", 1) || at_word("between", 1) || at_word("like", 1) || at_word("ilike", 1) ||
             at_word("rlike", 1) || at_word("regexp", 1) || at_word("glob", 1) || at_word("similar", 1));
        // Holds the deciding keyword: for `a NOT IN (1)` it is "in", and the branch then skips two
        // tokens. It is empty for symbols and quoted names, so a quoted "or" is not an operator.
        std::string lower = text::ascii_lower(negated ? text(peek(1)) : word);
        // Call this with pos already past the operator. The right side is read at the operator's
        // own level, which refuses an equal operator and so groups to the left: `10 - 4 - 3`
        // becomes (10 - 4) - 3.
        auto binary = [&](std::string op, int precedence) {
            auto e = make(ExprKind::Binary, begin);
            e->text = std::move(op);
            e->args.push_back(std::move(left));
            e->args.push_back(expr(precedence));
            close(*e);
            left = std::move(e);
        };
        if (lower == "or" && p_or > min_precedence) {
            ++pos;
            binary("or", p_or);
        } else if (lower == "and" && p_and > min_precedence) {
            ++pos;
            binary("and", p_and);
        } else if ((lower == "is" || lower == "isnull" || lower == "notnull") && p_is > min_precedence) {
            ++pos;
            auto e = make(ExprKind::Is, begin);
            e->args.push_back(std::move(left));
            if (lower == "is") {
                // The test is kept as written, without `is`: `a IS NOT NULL` stores "NOT NULL".
                // For `is distinct from b` the text includes the operand, which is also the second
                // argument.
                std::size_t test_begin = peek().begin;
                accept_word("not");
                if (accept_word("distinct")) {
                    expect_word("from");
                    e->args.push_back(expr(p_is));
                } else if (accept_word("null") || accept_word("true") || accept_word("false") ||
                           accept_word("unknown") || accept_word("nan")) {
                } else {
                    fail("`null`, `true`, `false` or `distinct from`");
                }
                e->text = std::string(source.substr(test_begin, last_end() - test_begin));
            } else {
                e->text = lower;
            }
            close(*e);
            left = std::move(e);
        } else if (t.kind == TokenKind::Symbol && contains(compare_symbols, text(t)) &&
                   p_compare > min_precedence) {
            ++pos;
            binary(std::string(text(t)), p_compare);
        } else if (lower == "in" && p_like > min_precedence) {
            pos += negated ? 2 : 1;
            std::string op = negated ? "not in" : "in";
            // Looking ahead separates a subquery from a list before the bracket is consumed. A
            // subquery goes into `queries`, while list items follow the tested value in `args`: `x
            // in (1, 2)` holds x, 1, 2.
            if (query_in_brackets(0)) {
                ++pos;
                auto e = make(ExprKind::InQuery, begin);
                e->text = op;
                e->args.push_back(std::move(left));
                e->queries.push_back(query());
                expect_symbol(")");
                close(*e);
                left = std::move(e);
            } else {
                auto e = make(ExprKind::InList, begin);
                e->text = op;
                e->args.push_back(std::move(left));
                if (accept_symbol("(")) {
                    for (ExprPtr& item : expr_list()) e->args.push_back(std::move(item));
                    expect_symbol(")");
                } else {
                    e->args.push_back(expr(p_like));  // DuckDB: x IN list_column
                }
                close(*e);
                left = std::move(e);
            }
        } else if (lower == "between" && p_like > min_precedence) {
            pos += negated ? 2 : 1;
            // At most one of the two words is taken, and the node does not record it.
            accept_word("symmetric") || accept_word("asymmetric");
            auto e = make(ExprKind::Between, begin);
            e->text = negated ? "not between" : "between";
            e->args.push_back(std::move(left));
            // Both bounds are read at p_like, which leaves `and` alone. In `x between 1 and 5 and
            // y`, the first `and` is taken by expect_word() and the second joins y in a later
            // round of the loop.
            e->args.push_back(expr(p_like));
            expect_word("and");
            e->args.push_back(expr(p_like));
            close(*e);
            left = std::move(e);
        } else if (contains(like_words, lower) && p_like > min_precedence) {
            pos += negated ? 2 : 1;
            if (lower == "similar") expect_word("to");
            std::string op = (negated ? "not " : "") + lower;
            binary(op, p_like);
            // binary() has just put the new node in `left`, so the escape character becomes its
            // third argument, after the value and the pattern.
            if (accept_word("escape")) left->args.push_back(expr(p_like));
        } else if (text::equals_ascii_lower(word, "operator") && at_symbol("(", 1) &&
                   p_other > min_precedence) {
            ++pos;
            skip_balanced("(", ")");
            // The operator text is built before binary() reads the right side, so last_end() is
            // still the end of the closing bracket and the text covers just `operator(...)`.
            binary(std::string(source.substr(t.begin, last_end() - t.begin)), p_other);
        } else if (t.kind == TokenKind::Symbol && contains(other_symbols, text(t)) &&
                   p_other > min_precedence) {
            ++pos;
            binary(std::string(text(t)), p_other);
        } else if (t.kind == TokenKind::Symbol && (text(t) == "+" || text(t) == "-") &&
                   p_add > min_precedence) {
            ++pos;
            binary(std::string(text(t)), p_add);
        } else if (t.kind == TokenKind::Symbol &&
                   (text(t) == "*" || text(t) == "/" || text(t) == "%" || text(t) == "//") &&
                   p_multiply > min_precedence) {
            ++pos;
            binary(std::string(text(t)), p_multiply);
        } else if ((lower == "div" || lower == "mod") && dialect == Dialect::Databricks &&
                   p_multiply > min_precedence) {
            ++pos;
            binary(lower, p_multiply);
        } else if (t.kind == TokenKind::Symbol && (text(t) == "^" || text(t) == "**") &&
                   p_power > min_precedence) {
            ++pos;
            binary(std::string(text(t)), p_power);
        } else if (lower == "at" && at_word("time", 1) && at_word("zone", 2) && p_at > min_precedence) {
            // All three words were checked first, so a lone `at` is left for the caller. Reading
            // the zone at p_at makes repeated conversions nest to the left.
            pos += 3;
            auto e = make(ExprKind::Other, begin);
            e->text = "at time zone";
            e->args.push_back(std::move(left));
            e->args.push_back(expr(p_at));
            close(*e);
            left = std::move(e);
        } else if (lower == "collate" && p_at > min_precedence) {
            ++pos;
            auto e = make(ExprKind::Other, begin);
            e->name = object_name();
            e->text = "collate";
            e->args.push_back(std::move(left));
            close(*e);
            left = std::move(e);
        } else if (at_user_operator() && p_other > min_precedence) {
            ++pos;
            binary(std::string(text(t)), p_other);
        } else {
            // The token that did not fit is not consumed. It may be a comma, a closing bracket, or
            // an operator that an outer expr() call will take.
            return left;
        }
    }
}

// Reads prefix operators, or else a primary with its postfix forms. `not` takes its operand at
// p_not, so `not a = b` negates the comparison, while `not a and b` negates only a.
ExprPtr Parser::unary() {
    const Token& t = peek();
    if (at_word("not")) {
        ++pos;
        auto e = make(ExprKind::Unary, t.begin);
        e->text = "not";
        e->args.push_back(expr(p_not));
        close(*e);
        return e;
    }
    bool sign =
        t.kind == TokenKind::Symbol && (text(t) == "-" || text(t) == "+" || text(t) == "~" || text(t) == "!");
    // PostgreSQL's other prefix operators (@ -5, |/ 25) take what binds tighter than they do; a
    // lone ? there is a parameter.
    bool prefix_operator = at_user_operator() && !at_symbol("?");
    if (sign || prefix_operator) {
        ++pos;
        auto e = make(ExprKind::Unary, t.begin);
        e->text = std::string(text(t));
        // A sign binds tighter than ^, so `-a ^ 2` is (-a) ^ 2, but looser than postfix forms, so
        // `-x::int` negates the cast value. Other prefix operators reach further: `|/ 20 + 5`
        // takes 20 + 5.
        e->args.push_back(expr(sign ? p_power : p_other));
        close(*e);
        return e;
    }
    return postfix(primary());
}

// Each round wraps `left` in one more node, so the forms apply in written order: `f(x)[1]::int` is
// a cast of a subscript of a call. The start stays that of the innermost operand.
ExprPtr Parser::postfix(ExprPtr left) {
    for (;;) {
        std::size_t begin = left->begin;
        if (accept_symbol("::")) {
            auto e = make(ExprKind::Cast, begin);
            e->args.push_back(std::move(left));
            e->text = type_text();
            close(*e);
            left = std::move(e);
        } else if (accept_symbol("[")) {
            auto e = make(ExprKind::Subscript, begin);
            e->args.push_back(std::move(left));
            // x[i], or a slice x[a:b] and x[a:b:step] with any part left out.
            for (;;) {
                if (at_symbol(":") || at_symbol("]")) {
                    // A null argument marks a part left out, so code that reads `args` must allow
                    // for it. `x[1:]` gives x, 1, null and `x[:]` gives x, null, null, whereas
                    // `x[1]` has just two arguments.
                    e->args.push_back(nullptr);
                } else {
                    e->args.push_back(expr());
                }
                if (!accept_symbol(":")) break;
            }
            expect_symbol("]");
            close(*e);
            left = std::move(e);
        } else if (at_symbol(".") && (peek(1).kind == TokenKind::Word ||
                                      peek(1).kind == TokenKind::QuotedName || at_symbol("*", 1))) {
            ++pos;
            if (accept_symbol("*")) {
                auto e = make(ExprKind::Star, begin);
                e->args.push_back(std::move(left));
                close(*e);
                left = std::move(e);
                continue;
            }
            Identifier field = identifier_from(next());
            if (at_symbol("(")) {
                // DuckDB's method form: x.list_sum() calls list_sum(x).
                ObjectName name;
                name.parts.push_back(std::move(field));
                auto call = function_call(std::move(name), begin);
                // The receiver goes in front of the written arguments: `x[1].f(2)` becomes f(x[1],
                // 2).
                call->args.insert(call->args.begin(), std::move(left));
                left = std::move(call);
                continue;
            }
            auto e = make(ExprKind::Field, begin);
            e->name.parts.push_back(std::move(field));
            e->args.push_back(std::move(left));
            close(*e);
            left = std::move(e);
        } else if (dialect == Dialect::Databricks && at_symbol(":") &&
                   (peek(1).kind == TokenKind::Word || peek(1).kind == TokenKind::QuotedName ||
                    at_symbol("[", 1))) {
            // Spark's JSON path: raw:store.bicycle[0].
            ++pos;
            auto e = make(ExprKind::Field, begin);
            // The colon in `text` tells a JSON path step from a field reached by a dot, which
            // leaves `text` empty.
            e->text = ":";
            e->args.push_back(std::move(left));
            // In `raw:[0]` no name follows the colon, so the field keeps an empty name and the
            // bracket is read as a subscript in the next round.
            if (!at_symbol("[")) e->name.parts.push_back(identifier_from(next()));
            close(*e);
            left = std::move(e);
        } else {
            return left;
        }
    }
}

// Reads one operand without its postfix forms. Words with a syntax of their own are tested first;
// what remains is read as a name, which the following tokens turn into a star, a call, a typed
// literal or a column.
ExprPtr Parser::primary() {
    DepthGuard guard(*this);
    const Token& t = peek();
    std::size_t begin = t.begin;
    switch (t.kind) {
        case TokenKind::Number:
        case TokenKind::String: {
            ++pos;
            auto e = make(ExprKind::Literal, begin);
            e->text = std::string(text(t));
            close(*e);
            return e;
        }
        case TokenKind::Parameter: {
            ++pos;
            auto e = make(ExprKind::Parameter, begin);
            e->text = std::string(text(t));
            close(*e);
            return e;
        }
        case TokenKind::End:
            // This relies on fail() not returning: there is no break, and control would run on
            // into the symbol case.
            fail("an expression");
        case TokenKind::Symbol: {
            if (at_symbol("(")) return paren_expr();
            if (at_symbol("[")) return bracket_list(begin);
            if (at_symbol("{")) return struct_literal();
            // Position decides what ? means: where an operand is due it is a parameter, while
            // after an operand expr() can take it as an operator.
            if (at_symbol("?") && dialect == Dialect::Postgres) {
                ++pos;
                auto e = make(ExprKind::Parameter, begin);
                e->text = "?";
                close(*e);
                return e;
            }
            if (at_symbol(":") && dialect == Dialect::Databricks && peek(1).kind == TokenKind::Word) {
                pos += 2;
                auto e = make(ExprKind::Parameter, begin);
                // The node is closed first because its end is needed to cut the text, which keeps
                // the colon: `:id`.
                close(*e);
                e->text = std::string(source.substr(begin, e->end - begin));
                return e;
            }
            if (at_symbol("*")) {
                ++pos;
                auto e = make(ExprKind::Star, begin);
                // * EXCLUDE (a), * REPLACE (x AS a), * EXCEPT (a), * RENAME (a AS b)
                while ((at_word("exclude") || at_word("replace") || at_word("rename") ||
                        (at_word("except") && at_symbol("(", 1) && !at_query_start(1)))) {
                    ++pos;
                    if (accept_symbol("(")) {
                        do {
                            e->extra.push_back(expr());
                            // The name after `as` is read and dropped; `extra` keeps only the
                            // expression.
                            if (accept_word("as")) identifier();
                        } while (accept_symbol(","));
                        expect_symbol(")");
                    } else {
                        // Without brackets just one item is taken, so a comma after `* exclude a`
                        // still separates the next column.
                        e->extra.push_back(primary());
                    }
                }
                close(*e);
                return e;
            }
            fail("an expression");
        }
        case TokenKind::Word:
        case TokenKind::QuotedName:
            break;
    }
    if (t.kind == TokenKind::Word) {
        std::string lower = text::ascii_lower(text(t));
        // Words such as `exists` and `cast` have their special meaning only before an opening
        // bracket; otherwise they go on to the checks further down.
        bool call = at_symbol("(", 1);
        if (lower == "case") return case_expr();
        if (lower == "exists" && call) {
            pos += 2;
            auto e = make(ExprKind::Exists, begin);
            e->queries.push_back(query());
            expect_symbol(")");
            close(*e);
            return e;
        }
        if ((lower == "cast" || lower == "try_cast" || lower == "safe_cast") && call) {
            pos += 2;
            auto e = make(ExprKind::Cast, begin);
            e->args.push_back(expr());
            expect_word("as");
            e->text = type_text();
            // An optional format becomes the second argument, after the value being cast.
            if (accept_word("format")) e->args.push_back(expr());
            expect_symbol(")");
            close(*e);
            return e;
        }
        if (lower == "null" || lower == "true" || lower == "false") {
            ++pos;
            auto e = make(ExprKind::Literal, begin);
            e->text = std::string(text(t));
            close(*e);
            return e;
        }
        // `interval` starts a literal only if a string, number, bracket or minus sign follows.
        // Otherwise it is treated like any other word below.
        if (lower == "interval" && (peek(1).kind == TokenKind::String || peek(1).kind == TokenKind::Number ||
                                    call || at_symbol("-", 1))) {
            return interval_expr();
        }
        if (lower == "array" && at_symbol("[", 1)) {
            // Only the word is skipped. `begin` still points at it, so the node covers
            // `array[...]` as a whole.
            ++pos;
            return bracket_list(begin);
        }
        if ((lower == "array" || lower == "any" || lower == "all" || lower == "some") && call) {
            if (query_in_brackets(1)) {
                pos += 2;
                auto e = make(lower == "array" ? ExprKind::Array : ExprKind::Quantified, begin);
                e->text = lower;
                e->queries.push_back(query());
                expect_symbol(")");
                close(*e);
                return e;
            }
            // `any`, `all` and `some` also take a plain list. `array(...)` without a query falls
            // through and is read as an ordinary function call, which is why the reserved word
            // check below lets it pass.
            if (lower != "array") {
                pos += 2;
                auto e = make(ExprKind::Quantified, begin);
                e->text = lower;
                e->args = expr_list();
                expect_symbol(")");
                close(*e);
                return e;
            }
        }
        // A reserved word here means that the operand is missing. The four exceptions are also
        // names of functions, so they pass when a bracket follows.
        if (is_reserved(lower) &&
            !(call && (lower == "left" || lower == "right" || lower == "array" || lower == "values"))) {
            fail("an expression");
        }
    }
    // A name: a column, t.*, a function call, or a typed literal such as DATE '2024-01-31'.
    ObjectName name = object_name();
    if (at_symbol(".") && at_symbol("*", 1)) {
        pos += 2;
        auto e = make(ExprKind::Star, begin);
        e->name = std::move(name);
        while (at_word("exclude") || at_word("replace") || at_word("rename")) {
            ++pos;
            // The modifier's list is skipped without being parsed, so unlike the bare star above,
            // this node gets nothing in `extra`.
            skip_balanced("(", ")");
        }
        close(*e);
        return e;
    }
    if (at_symbol("(")) return function_call(std::move(name), begin);
    // Only a single unquoted word can form a typed literal with the string after it. The text then
    // spans both tokens, as in `DATE '2024-01-31'`.
    if (peek().kind == TokenKind::String && name.parts.size() == 1 && name.parts[0].quote == 0) {
        ++pos;
        auto e = make(ExprKind::Literal, begin);
        close(*e);
        e->text = std::string(source.substr(begin, e->end - begin));
        return e;
    }
    auto e = make(ExprKind::Column, begin);
    e->name = std::move(name);
    close(*e);
    return e;
}

// Starts at the opening bracket, with the name already read, and takes the clauses after the
// arguments in a fixed order: within group, filter, null handling, over. Sort expressions and the
// filter condition all go into `extra`, with no mark of which clause they came from.
ExprPtr Parser::function_call(ObjectName name, std::size_t begin) {
    DepthGuard guard(*this);
    auto call = make(ExprKind::Function, begin);
    call->name = std::move(name);
    expect_symbol("(");
    // The last part of the name selects the special argument forms, so a qualified `s.trim(...)`
    // gets them too.
    std::string function = text::ascii_lower(call->name.parts.back().value);
    if (!at_symbol(")")) call_arguments(*call, function);
    expect_symbol(")");
    if (at_word("within") && at_word("group", 1)) {
        pos += 2;
        expect_symbol("(");
        expect_word("order");
        expect_word("by");
        for (OrderItem& item : order_items()) call->extra.push_back(std::move(item.expr));
        expect_symbol(")");
    }
    if (at_word("filter") && at_symbol("(", 1)) {
        pos += 2;
        accept_word("where");
        call->extra.push_back(expr());
        expect_symbol(")");
    }
    // Null handling is accepted here and among the arguments, but the node does not record it.
    if ((at_word("ignore") || at_word("respect")) && at_word("nulls", 1)) pos += 2;
    if (accept_word("over")) {
        call->over = std::make_unique<WindowSpec>();
        if (accept_symbol("(")) {
            window_spec(*call->over);
            expect_symbol(")");
        } else {
            // Without brackets, `over w` refers to a named window, kept as the base of an
            // otherwise empty specification.
            call->over->base = identifier();
        }
    }
    close(*call);
    return call;
}

// The arguments of a call, with the keyword forms of SQL's special calls: EXTRACT(x FROM y),
// SUBSTRING(a FROM b FOR c), POSITION(a IN b), TRIM(BOTH x FROM y), OVERLAY(a PLACING b FROM c).
void Parser::call_arguments(Expr& call, std::string_view function) {
    // Covers `count(*)`. A star with more after it, such as `* exclude (a)`, is left to expr().
    if (at_symbol("*") && at_symbol(")", 1)) {
        call.args.push_back(make(ExprKind::Star, peek().begin));
        ++pos;
        return;
    }
    if (accept_word("distinct")) {
        call.distinct = true;
    } else {
        accept_word("all");
    }
    if (function == "trim") {
        accept_word("both") || accept_word("leading") || accept_word("trailing");
    }
    bool first = true;
    for (;;) {
        // These keywords separate arguments as a comma does, so `substring(a from 2 for 3)` yields
        // a, 2, 3. The check comes before reading an argument because one may come first, as in
        // `trim(both from x)`.
        if (accept_word("from") || accept_word("for") || accept_word("placing") ||
            (function == "position" && accept_word("in"))) {
            first = false;
            continue;
        }
        if (at_symbol(")")) return;
        // PostgreSQL's VARIADIC before the last argument: f(1, VARIADIC array[2, 3]).
        if (dialect == Dialect::Postgres && at_word("variadic") && !at_symbol(",", 1) && !at_symbol(")", 1)) {
            ++pos;
        }
        // The name of the argument is skipped: `f(a => 1)` stores only the value 1.
        if (at_name() && (at_symbol("=>", 1) || at_symbol(":=", 1))) pos += 2;  // named argument
        // The first argument of `position` is read at p_like so that expr() does not take `in` as
        // a membership test. `position('b' in s)` stops after 'b', and the next round skips `in`
        // and reads s.
        call.args.push_back(expr(function == "position" && first ? p_like : p_none));
        first = false;
        if (accept_word("as") && function != "position") {
            type_text();  // CONVERT-like forms: f(x AS type)
        }
        if (at_word("order") && at_word("by", 1)) {
            pos += 2;
            for (OrderItem& item : order_items()) call.extra.push_back(std::move(item.expr));
        }
        if ((at_word("ignore") || at_word("respect")) && at_word("nulls", 1)) pos += 2;
        if (accept_word("separator")) call.extra.push_back(expr());
        if (accept_word("limit")) call.extra.push_back(expr());
        if (accept_symbol(",")) continue;
        // The keyword is only looked at here; the top of the loop consumes it.
        if (at_word("from") || at_word("for") || at_word("placing") ||
            (function == "position" && at_word("in"))) {
            continue;
        }
        return;
    }
}

// Reads what stands between the brackets of a window and leaves the closing one to the caller. A
// leading name is the window being built on, unless it opens a clause.
void Parser::window_spec(WindowSpec& spec) {
    if (at_name() && !at_word("partition") && !at_word("rows") && !at_word("range") && !at_word("groups")) {
        spec.base = identifier();
    }
    if (at_word("partition") && at_word("by", 1)) {
        pos += 2;
        do {
            spec.partition_by.push_back(expr());
        } while (accept_symbol(","));
    }
    if (at_word("order") && at_word("by", 1)) {
        pos += 2;
        spec.order_by = order_items();
    }
    if (!(accept_word("rows") || accept_word("range") || accept_word("groups"))) return;
    // Only an offset expression is stored: `rows between 3 preceding and current row` leaves just
    // 3 in `frame`. The frame's unit, direction and exclusion are checked but not kept.
    auto bound = [&] {
        if (accept_word("unbounded")) {
            if (!accept_word("preceding")) expect_word("following");
        } else if (accept_word("current")) {
            expect_word("row");
        } else {
            spec.frame.push_back(expr());
            if (!accept_word("preceding")) expect_word("following");
        }
    };
    if (accept_word("between")) {
        bound();
        expect_word("and");
        bound();
    } else {
        bound();
    }
    if (accept_word("exclude")) {
        if (accept_word("current")) {
            expect_word("row");
        } else if (accept_word("no")) {
            expect_word("others");
        } else if (!accept_word("group")) {
            expect_word("ties");
        }
    }
}

// The arguments have fixed places: the operand or null, then a condition and a result for each
// `when`, then the `else` value or null. `case when a then b end` gives null, a, b, null, so the
// count is always even.
ExprPtr Parser::case_expr() {
    auto e = make(ExprKind::Case, peek().begin);
    expect_word("case");
    e->args.push_back(at_word("when") ? nullptr : expr());
    // At least one `when` is required; the loop below would accept none.
    if (!at_word("when")) fail("`when`");
    while (accept_word("when")) {
        e->args.push_back(expr());
        expect_word("then");
        e->args.push_back(expr());
    }
    e->args.push_back(accept_word("else") ? expr() : nullptr);
    expect_word("end");
    close(*e);
    return e;
}

// Tells apart a subquery, a grouped expression and a row. The empty `()` becomes a row without
// items.
ExprPtr Parser::paren_expr() {
    std::size_t begin = peek().begin;
    if (query_in_brackets(0)) {
        ++pos;
        auto e = make(ExprKind::Subquery, begin);
        e->queries.push_back(query());
        expect_symbol(")");
        close(*e);
        return e;
    }
    expect_symbol("(");
    std::vector<ExprPtr> items = expr_list();
    expect_symbol(")");
    // A single item is returned as it is, so the brackets leave no node; the nesting of the tree
    // already keeps the grouping. The move is needed because a vector element is not moved out
    // implicitly.
    if (items.size() == 1 && items[0]) return std::move(items[0]);
    auto e = make(ExprKind::Row, begin);
    e->args = std::move(items);
    close(*e);
    return e;
}

// The caller passes the start, which may lie at a preceding `array`. Empty lists and a trailing
// comma are accepted.
ExprPtr Parser::bracket_list(std::size_t begin) {
    expect_symbol("[");
    auto e = make(ExprKind::Array, begin);
    if (!at_symbol("]")) {
        do {
            if (at_symbol("]")) break;
            e->args.push_back(expr());
        } while (accept_symbol(","));
    }
    expect_symbol("]");
    close(*e);
    return e;
}

// DuckDB's struct literal: {'name': 'Ann', 'age': 3}.
ExprPtr Parser::struct_literal() {
    // Keys and values alternate in `args`, so two fields give four arguments. Each key is a
    // literal node, even when written as a bare word.
    auto e = make(ExprKind::Struct, peek().begin);
    expect_symbol("{");
    if (!at_symbol("}")) {
        do {
            if (at_symbol("}")) break;
            const Token& key = next();
            if (key.kind != TokenKind::String && key.kind != TokenKind::Word &&
                key.kind != TokenKind::QuotedName) {
                --pos;
                fail("a field name");
            }
            auto k = make(ExprKind::Literal, key.begin);
            k->text = std::string(text(key));
            // Closed before the colon is read, so that the key's node ends at the key.
            close(*k);
            e->args.push_back(std::move(k));
            expect_symbol(":");
            e->args.push_back(expr());
        } while (accept_symbol(","));
    }
    expect_symbol("}");
    close(*e);
    return e;
}

// INTERVAL '1 day', INTERVAL '1' DAY TO SECOND, INTERVAL 3 DAYS, INTERVAL (n) HOUR.
ExprPtr Parser::interval_expr() {
    auto e = make(ExprKind::Interval, peek().begin);
    expect_word("interval");
    do {
        // A string is read without postfix forms, so in `interval '1 day'::text` the cast applies
        // to the whole interval. Other amounts go through unary(), which allows a sign or brackets
        // but leaves a following + outside.
        e->args.push_back(peek().kind == TokenKind::String ? primary() : unary());
        if (peek().kind == TokenKind::Word && is_interval_unit(text::ascii_lower(text(peek())))) {
            // A unit adds no argument; it is covered only by the node's span.
            ++pos;
            if (accept_word("to")) {
                if (peek().kind != TokenKind::Word || !is_interval_unit(text::ascii_lower(text(peek())))) {
                    fail("an interval unit");
                }
                ++pos;
            }
        }
    } while (dialect == Dialect::Databricks &&
             (peek().kind == TokenKind::Number || peek().kind == TokenKind::String));
    close(*e);
    return e;
}

// Starts at the opening symbol and stops after its match, without checking what lies between. For
// `(a(b))` the depth goes 1, 2, 1, 0. Brackets inside a string do not count, since a string is a
// single token.
void Parser::skip_balanced(std::string_view open, std::string_view close_symbol) {
    expect_symbol(open);
    int depth = 1;
    while (depth > 0) {
        // Without this check, an unclosed bracket would carry the loop past the last token.
        if (at_end()) fail("`" + std::string(close_symbol) + "`");
        if (at_symbol(open)) ++depth;
        if (at_symbol(close_symbol)) --depth;
        ++pos;
    }
}

// A type as written: varchar(20), double precision, timestamp(3) with time zone, int[],
// ARRAY<STRUCT<a: INT>>, STRUCT(a INT), MAP(VARCHAR, INT).
std::string Parser::type_text() {
    // The type is followed only far enough to find where it ends, and is returned exactly as
    // written, inner spaces included. The last part of the name decides which extra words may
    // follow.
    std::size_t begin = peek().begin;
    if (peek().kind != TokenKind::Word && peek().kind != TokenKind::QuotedName) fail("a type");
    ObjectName name = object_name();
    std::string lower = text::ascii_lower(name.parts.back().value);
    if (lower == "double") accept_word("precision");
    if (lower == "character" || lower == "char" || lower == "bit") accept_word("varying");
    accept_word("unsigned") || accept_word("signed");
    if (at_symbol("(")) skip_balanced("(", ")");
    // Two words are checked before `with` is consumed, so a `with` that belongs to the surrounding
    // statement is left alone.
    if ((lower == "timestamp" || lower == "time") && (at_word("with") || at_word("without")) &&
        (at_word("time", 1) || at_word("local", 1))) {
        ++pos;
        accept_word("local");
        expect_word("time");
        expect_word("zone");
    }
    if (lower == "interval" && peek().kind == TokenKind::Word &&
        is_interval_unit(text::ascii_lower(text(peek())))) {
        ++pos;
        if (accept_word("to")) next();
    }
    if (at_symbol("<")) {
        // Angle brackets nest; `>>` closes two levels.
        int depth = 0;
        do {
            if (at_end()) fail("`>`");
            if (at_symbol("<")) ++depth;
            if (at_symbol(">")) --depth;
            // `ARRAY<STRUCT<a: INT>>` reaches depth 2, and the one token `>>` brings it to 0. In
            // `ARRAY<INT>>` it goes from 1 to -1, which is rejected after the loop.
            if (at_symbol(">>")) depth -= 2;
            ++pos;
        } while (depth > 0);
        if (depth < 0) fail("a type");
    }
    while (at_symbol("[")) skip_balanced("[", "]");
    while (at_word("array") && !at_symbol("[", 1) && !at_symbol("(", 1)) {
        ++pos;
        if (at_symbol("[")) skip_balanced("[", "]");
    }
    return std::string(source.substr(begin, last_end() - begin));
}

}  // namespace sql::detail
