/*
 * Turns SQL text into a list of statements or into one syntax error. parse_statements() tokenizes
 * the text, then a recursive-descent parser walks the tokens through one shared position, which
 * the small helpers move forward and look-ahead code can set back. Text that starts like a query
 * gets a full tree; other statements are classed by their first word and scanned for calls. A
 * failure is thrown by fail() and caught in parse_statements(), so the methods between them need
 * no error paths.
 */
#include "lib/sql/parser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "lib/sql/parser_impl.h"

namespace sql {
namespace detail {
namespace {

// Counts guards, not brackets: a bracketed query passes one in query() and one in query_primary(),
// so about 100 nested brackets reach the limit.
constexpr int max_depth = 200;

// Words that never stand for a column or an alias without quotes.
constexpr std::array<std::string_view, 71> reserved_words = {
    "all",     "and",      "anti",      "any",        "array",   "as",         "asc",     "asof",
    "between", "both",     "by",        "case",       "cast",    "cluster",    "collate", "create",
    "cross",   "desc",     "distinct",  "distribute", "else",    "end",        "except",  "exists",
    "false",   "fetch",    "for",       "from",       "full",    "group",      "having",  "ilike",
    "in",      "inner",    "intersect", "into",       "is",      "join",       "lateral", "leading",
    "left",    "like",     "limit",     "minus",      "natural", "not",        "null",    "offset",
    "on",      "or",       "order",     "outer",      "pivot",   "positional", "qualify", "right",
    "rlike",   "select",   "semi",      "similar",    "some",    "sort",       "table",   "tablesample",
    "then",    "trailing", "true",      "union",      "unpivot", "using",      "values",
};
// is_reserved() searches this list together with the one above.
constexpr std::array<std::string_view, 4> more_reserved_words = {"when", "where", "window", "with"};

struct VerbKind {
    std::string_view verb;
    StatementKind kind;
};

// The verbs must be lower case, as statement() lowers the word before the lookup. Text that starts
// like a query is handled earlier and does not reach this table.
constexpr std::array<VerbKind, 47> statement_verbs = {{
    {"insert", StatementKind::Modify},      {"update", StatementKind::Modify},
    {"delete", StatementKind::Modify},      {"merge", StatementKind::Modify},
    {"truncate", StatementKind::Modify},    {"upsert", StatementKind::Modify},
    {"replace", StatementKind::Modify},     {"copy", StatementKind::Modify},
    {"create", StatementKind::Define},      {"drop", StatementKind::Define},
    {"alter", StatementKind::Define},       {"comment", StatementKind::Define},
    {"grant", StatementKind::Define},       {"revoke", StatementKind::Define},
    {"rename", StatementKind::Define},      {"msck", StatementKind::Define},
    {"refresh", StatementKind::Define},     {"optimize", StatementKind::Define},
    {"vacuum", StatementKind::Define},      {"analyze", StatementKind::Define},
    {"cache", StatementKind::Define},       {"uncache", StatementKind::Define},
    {"explain", StatementKind::Describe},   {"describe", StatementKind::Describe},
    {"desc", StatementKind::Describe},      {"show", StatementKind::Describe},
    {"summarize", StatementKind::Describe}, {"list", StatementKind::Describe},
    {"set", StatementKind::Session},        {"reset", StatementKind::Session},
    {"use", StatementKind::Session},        {"pragma", StatementKind::Session},
    {"attach", StatementKind::Session},     {"detach", StatementKind::Session},
    {"install", StatementKind::Session},    {"load", StatementKind::Session},
    {"begin", StatementKind::Session},      {"start", StatementKind::Session},
    {"commit", StatementKind::Session},     {"rollback", StatementKind::Session},
    {"end", StatementKind::Session},        {"abort", StatementKind::Session},
    {"checkpoint", StatementKind::Session}, {"prepare", StatementKind::Session},
    {"execute", StatementKind::Session},    {"deallocate", StatementKind::Session},
    {"call", StatementKind::Session},
}};

StatementKind kind_of_verb(std::string_view verb) {
    for (const VerbKind& v : statement_verbs) {
        if (v.verb == verb) return v.kind;
    }
    return StatementKind::Other;
}

}  // namespace

// The longest reserved word, `tablesample`, has 11 letters, so longer words skip the copy and the
// search. Adding a longer word means raising this number too.
bool is_reserved(std::string_view word) {
    if (word.size() > 11) return false;
    std::string lower = text::ascii_lower(word);
    return std::find(reserved_words.begin(), reserved_words.end(), lower) != reserved_words.end() ||
           std::find(more_reserved_words.begin(), more_reserved_words.end(), lower) !=
               more_reserved_words.end();
}

// The 201st open guard fails. Its destructor does not run after the throw, so the count stays
// raised, and parse_statements() gives up the parser at that point.
DepthGuard::DepthGuard(Parser& p) : parser(p) {
    if (++parser.depth > max_depth) parser.fail("less nesting (the text nests too deeply)");
}

Parser::Parser(std::string_view text, Dialect d, std::vector<Token> t)
    : source(text), dialect(d), tokens(std::move(t)) {}

// Looking past the end gives the last token again, so callers can look ahead freely. The token
// list must not be empty, or size() - 1 would wrap around.
const Token& Parser::peek(std::size_t ahead) const {
    std::size_t i = std::min(pos + ahead, tokens.size() - 1);
    return tokens[i];
}

std::string_view Parser::text(const Token& token) const {
    return source.substr(token.begin, token.end - token.begin);
}

// A quoted "select" is not a Word token, so it never counts as a keyword.
bool Parser::at_word(std::string_view lower_word, std::size_t ahead) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Word && text::equals_ascii_lower(text(t), lower_word);
}

bool Parser::at_symbol(std::string_view symbol, std::size_t ahead) const {
    const Token& t = peek(ahead);
    return t.kind == TokenKind::Symbol && text(t) == symbol;
}

// Quoting lifts the reservation: "order" is a name, while a bare order is not.
bool Parser::at_name(std::size_t ahead) const {
    const Token& t = peek(ahead);
    if (t.kind == TokenKind::QuotedName) return true;
    return t.kind == TokenKind::Word && !is_reserved(text(t));
}

// Moves just on a match, so callers can ignore the result for optional words.
bool Parser::accept_word(std::string_view lower_word) {
    if (!at_word(lower_word)) return false;
    ++pos;
    return true;
}

bool Parser::accept_symbol(std::string_view symbol) {
    if (!at_symbol(symbol)) return false;
    ++pos;
    return true;
}

void Parser::expect_word(std::string_view lower_word) {
    if (!accept_word(lower_word)) fail("`" + text::ascii_lower(lower_word) + "`");
}

void Parser::expect_symbol(std::string_view symbol) {
    if (!accept_symbol(symbol)) fail("`" + std::string(symbol) + "`");
}

// Does not step past the End token. The reference stays valid after the step, because the token
// list does not change.
const Token& Parser::next() {
    const Token& t = peek();
    if (t.kind != TokenKind::End) ++pos;
    return t;
}

// Gives the end of the last token consumed, so a statement's range leaves out the `;` and spaces
// after it. Before the first token it is 0.
std::size_t Parser::last_end() const { return pos == 0 ? 0 : tokens[pos - 1].end; }

// Throws instead of returning. The token found is cut to 40 bytes to keep the message short.
void Parser::fail(std::string_view expected) const {
    const Token& t = peek();
    std::string found =
        t.kind == TokenKind::End ? "the end of the text" : "`" + std::string(text(t).substr(0, 40)) + "`";
    throw ParseFailure{
        syntax_error_at(source, t.begin, "expected " + std::string(expected) + ", found " + found)};
}

Identifier Parser::identifier_from(const Token& token) const {
    Identifier id;
    id.written = std::string(text(token));
    if (token.kind == TokenKind::Word) {
        id.value = id.written;
        return id;
    }
    std::string_view inner = text(token);
    // Drops the prefix of a U&"..." name, so that the quote is the first character below.
    // `written` still has the prefix.
    if (inner.starts_with("U&") || inner.starts_with("u&")) inner.remove_prefix(2);
    id.quote = inner.front();
    // Needs at least the opening and the closing quote, or size() - 2 would wrap around.
    inner = inner.substr(1, inner.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        id.value += inner[i];
        // A doubled quote stands for one: from "a""b" the loop adds a, adds one quote and skips
        // the second, then adds b, for the value a"b.
        if (inner[i] == id.quote && i + 1 < inner.size() && inner[i + 1] == id.quote) ++i;
    }
    return id;
}

Identifier Parser::identifier() {
    if (!at_name()) fail("a name");
    return identifier_from(next());
}

// Unlike identifier(), this takes reserved words too, both as the first part and after a dot.
ObjectName Parser::object_name() {
    ObjectName name;
    const Token& first = peek();
    // A file name written as a table: FROM 'data.csv'.
    if (first.kind == TokenKind::String && (text(first).front() == '\'' || text(first).front() == '"')) {
        name.parts.push_back(identifier_from(next()));
        return name;
    }
    if (first.kind != TokenKind::Word && first.kind != TokenKind::QuotedName) fail("a name");
    name.parts.push_back(identifier_from(next()));
    // The look past the dot leaves `.*` unread: for t.* the name is t and the dot stays current.
    while (at_symbol(".") && (peek(1).kind == TokenKind::Word || peek(1).kind == TokenKind::QuotedName)) {
        ++pos;
        name.parts.push_back(identifier_from(next()));
    }
    return name;
}

// Skips leading brackets and looks at the first word inside. For ((select 1) + 1) it is true as
// well, so a caller that must tell a query from an expression uses query_in_brackets().
bool Parser::at_query_start(std::size_t ahead) const {
    // Deeper nesting fails the depth check anyway, so the look-ahead stays short.
    for (int parens = 0; parens < 256 && at_symbol("(", ahead); ++parens) ++ahead;
    if (at_word("select", ahead) || at_word("with", ahead) || at_word("values", ahead)) return true;
    if (at_word("table", ahead) && dialect != Dialect::Databricks) return true;
    if (at_word("from", ahead) && (dialect == Dialect::DuckDb)) return true;
    return false;
}

namespace {

// Words that go on with a query after a bracketed query: ((select 1) union select 2).
constexpr std::array<std::string_view, 12> query_continuations = {
    "union",  "except", "intersect", "minus", "order",   "limit",
    "offset", "fetch",  "for",       "sort",  "cluster", "distribute",
};

}  // namespace

// Whether the bracket at `ahead` holds a query, rather than a join or an expression that only
// begins with a bracketed query: ((select 1) s join t on true), ((select 1) + 1). Inside its
// leading brackets, each bracket holds a query when the one it begins with does and what follows
// that one goes on with a query.
bool Parser::query_in_brackets(std::size_t ahead) const {
    if (!at_symbol("(", ahead)) return false;
    std::size_t levels = 0;  // brackets that open right after the one at `ahead`
    while (levels < 256 && at_symbol("(", ahead + levels + 1)) ++levels;
    // The innermost bracket must start a query, or none of those around it can hold one.
    if (!at_query_start(ahead + levels + 1)) return false;
    std::size_t i = ahead + levels + 1;
    for (; levels > 0; --levels) {
        // Walks to the bracket that closes the current level, leaving i just after it. The walk
        // never goes back, so the text is scanned once however many levels there are.
        for (int open = 1; open > 0; ++i) {
            if (peek(i).kind == TokenKind::End) return false;
            if (at_symbol("(", i)) ++open;
            if (at_symbol(")", i)) --open;
        }
        // For ((select 1) s join t on true) the token after the inner bracket is s, so the answer
        // is no. For ((select 1) union select 2) it is union, so the answer is yes.
        bool goes_on = at_symbol(")", i);
        for (std::string_view word : query_continuations) goes_on = goes_on || at_word(word, i);
        if (!goes_on) return false;
    }
    return true;
}

// Empty statements are skipped, so `;;select 1;` gives one statement.
std::vector<Statement> Parser::statements() {
    std::vector<Statement> list;
    for (;;) {
        while (accept_symbol(";")) {}
        if (at_end()) return list;
        list.push_back(statement());
        // Also catches a stray `)`, where both query() and read_leniently() stop.
        if (!at_end() && !at_symbol(";")) fail("`;` or the end of the text");
    }
}

Statement Parser::statement() {
    Statement s;
    s.begin = peek().begin;
    // Taken from the first token, whatever it is: for (select 1) the verb is `(`.
    s.verb = text::ascii_lower(text(peek()));
    if (at_query_start()) {
        s.kind = StatementKind::Query;
        std::size_t start = pos;
        // WITH ... INSERT / UPDATE / DELETE / MERGE: the CTEs are read, the rest leniently.
        if (at_word("with")) {
            Query head;
            with_clause(head);
            if (!at_query_start()) {
                s.kind = StatementKind::Modify;
                s.verb = text::ascii_lower(text(peek()));
                // This Query holds the CTEs but has no body, so a reader of a Modify statement
                // must check the body before using it.
                s.query = std::make_unique<Query>(std::move(head));
                read_leniently(s.calls);
                s.end = last_end();
                return s;
            }
            // Goes back to the WITH, so that query() reads the CTEs again as part of the whole
            // query. `head` is thrown away.
            pos = start;
        }
        s.query = query();
        for (const Cte& cte : s.query->ctes) {
            // WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d starts and ends like a query
            // but changes data, so it counts as Modify.
            if (cte.modifies_data) s.kind = StatementKind::Modify;
        }
        const QueryBody* body = s.query->body.get();
        if (body->kind == BodyKind::Select && body->select->into) s.kind = StatementKind::Modify;
        s.end = last_end();
        return s;
    }
    s.kind = kind_of_verb(s.verb);
    if (peek().kind == TokenKind::Word) ++pos;  // the verb itself is no name
    read_leniently(s.calls);
    s.end = last_end();
    return s;
}

// Reads up to a `;` or `)` outside brackets; every `name(` and `a.b(` on the way becomes a call.
void Parser::read_leniently(std::vector<ExprPtr>& calls) {
    int open = 0;
    while (!at_end() && !(open == 0 && (at_symbol(";") || at_symbol(")")))) {
        const Token& t = peek();
        bool name_token = t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName;
        // Reserved words fall through to the single step below, so VALUES ( and IN ( are not taken
        // for calls.
        if (name_token && (t.kind == TokenKind::QuotedName || !is_reserved(text(t)))) {
            std::size_t begin = t.begin;
            ObjectName name = object_name();
            if (at_symbol("(")) {
                auto call = make(ExprKind::Function, begin);
                call->name = std::move(name);
                // The call ends at its opening bracket and gets no args. The bracket stays unread,
                // so the scan goes on inside it: f(g(1)) adds both f and g to the list.
                call->end = peek().end;
                calls.push_back(std::move(call));
            }
            continue;
        }
        if (at_symbol("(") || at_symbol("[") || at_symbol("{")) ++open;
        // The three bracket kinds share one count. A stray `]` or `}` does not end the loop, so
        // the test keeps the count from going below zero.
        if ((at_symbol(")") || at_symbol("]") || at_symbol("}")) && open > 0) --open;
        ++pos;
    }
}

}  // namespace detail

// Returns the full list or one error: a failure in a later statement drops the ones already read.
std::expected<std::vector<Statement>, SyntaxError> parse_statements(std::string_view text, Dialect dialect) {
    auto tokens = tokenize(text, dialect);
    if (!tokens) return std::unexpected(tokens.error());
    detail::Parser parser(text, dialect, std::move(*tokens));
    try {
        return parser.statements();
    } catch (const detail::ParseFailure& failure) {
        // Catches syntax failures alone; other exceptions, such as a failed allocation, pass on to
        // the caller.
        return std::unexpected(failure.error);
    }
}

}  // namespace sql
