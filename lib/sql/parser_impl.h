/*
 * Gathers the grammar rules in one object, from whole statements down through queries and table
 * references to expressions. The rules share the token list and the position in it as member
 * state, so the order in which they are called decides what each one reads. Tests such as peek and
 * at_word are const and leave that position alone, while accept, expect and next may change it.
 * Finished parts of the tree are handed up as return values. A rule that cannot go on calls fail,
 * which never returns, so callers need no error checks of their own.
 */
#pragma once
// The recursive-descent parser behind parse_statements, shared by its source files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/sql/ast.h"
#include "lib/sql/dialect.h"
#include "lib/sql/error.h"
#include "lib/sql/token.h"
#include "lib/text/ascii.h"

namespace sql::detail {

// Thrown inside the parser only, so that each rule reads as the grammar does; parse_statements
// turns it into an error value before it returns.
struct ParseFailure {
    SyntaxError error;
};

bool is_reserved(std::string_view word);

class Parser {
  public:
    Parser(std::string_view text, Dialect dialect, std::vector<Token> tokens);

    std::vector<Statement> statements();

    // Object names, shared with parse_object_name.
    ObjectName object_name();
    // Relies on the End token that tokenize puts last, so an empty text is at its end from the
    // start.
    bool at_end() const { return peek().kind == TokenKind::End; }
    // Tests nothing itself and fails on each call, so call it only once at_end() has returned
    // false.
    [[noreturn]] void expect_end() const { fail("the end of the text"); }

  private:
    // The guard changes the private depth counter, hence the friendship.
    friend struct DepthGuard;

    // A view, not a copy: the caller's text must outlive the parser, since tokens hold only
    // offsets into it.
    std::string_view source;
    Dialect dialect;
    std::vector<Token> tokens;
    std::size_t pos = 0;
    int depth = 0;

    // Tokens.
    const Token& peek(std::size_t ahead = 0) const;
    std::string_view text(const Token& token) const;
    bool at_word(std::string_view lower_word, std::size_t ahead = 0) const;
    bool at_symbol(std::string_view symbol, std::size_t ahead = 0) const;
    bool at_name(std::size_t ahead = 0) const;  // a non-reserved word or a quoted name
    bool accept_word(std::string_view lower_word);
    bool accept_symbol(std::string_view symbol);
    void expect_word(std::string_view lower_word);
    void expect_symbol(std::string_view symbol);
    const Token& next();
    [[noreturn]] void fail(std::string_view expected) const;
    std::size_t last_end() const;

    // Statements.
    Statement statement();
    bool at_query_start(std::size_t ahead = 0) const;
    bool query_in_brackets(std::size_t ahead) const;
    void read_leniently(std::vector<ExprPtr>& calls);

    // Queries.
    QueryPtr query();
    void with_clause(Query& q);
    void search_and_cycle(Cte& cte);
    std::unique_ptr<QueryBody> query_body(int min_precedence);
    std::unique_ptr<QueryBody> query_primary();
    std::unique_ptr<Select> select_core();
    std::unique_ptr<Select> from_first_select();
    void select_tail(Select& s);
    std::vector<SelectItem> select_items();
    bool at_clause_after_select_list(std::size_t ahead = 0) const;
    std::vector<std::vector<ExprPtr>> values_rows();
    void query_tail(Query& q);
    std::vector<OrderItem> order_items();
    void group_by(Select& s);
    ExprPtr grouping_element();

    // Tables.
    std::vector<TableRefPtr> from_list();
    TableRefPtr table_with_joins();
    TableRefPtr joins_onto(TableRefPtr left, bool nested);
    bool at_join_condition() const;
    void join_condition(TableRef& join);
    TableRefPtr table_factor();
    void table_suffixes(TableRef& t);
    bool join_ahead(std::string& join_type);
    TableRefPtr lateral_view();
    void alias(std::optional<Identifier>& name, std::vector<Identifier>* columns);
    std::vector<Identifier> identifier_list();

    // Expressions.
    ExprPtr expr(int min_precedence = 0);
    ExprPtr unary();
    bool at_user_operator() const;
    ExprPtr postfix(ExprPtr left);
    ExprPtr primary();
    ExprPtr function_call(ObjectName name, std::size_t begin);
    void call_arguments(Expr& call, std::string_view function);
    void window_spec(WindowSpec& spec);
    ExprPtr case_expr();
    ExprPtr paren_expr();
    ExprPtr bracket_list(std::size_t begin);
    ExprPtr struct_literal();
    ExprPtr interval_expr();
    std::string type_text();
    void skip_balanced(std::string_view open, std::string_view close);
    Identifier identifier();
    Identifier identifier_from(const Token& token) const;
    ExprPtr make(ExprKind kind, std::size_t begin) const;
    // Call this after the last token of the expression has been read, because the end is taken
    // from where the parser stands at that moment.
    void close(Expr& e) const { e.end = last_end(); }
    std::vector<ExprPtr> expr_list();
};

// Ties one level of nesting to a scope. The destructor gives the level back on a normal return and
// also while a ParseFailure unwinds the stack, so the count stays balanced. If the constructor
// itself throws, the language runs no destructor for that guard.
struct DepthGuard {
    Parser& parser;
    explicit DepthGuard(Parser& p);
    ~DepthGuard() { --parser.depth; }
};

}  // namespace sql::detail
