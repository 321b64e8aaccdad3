/*
 * Reads a whole text as one dotted name by tokenizing it and running the parser's own name rule.
 * ParseFailure, the exception used inside the parser, is caught here and returned as a plain
 * SyntaxError.
 */
#include "lib/sql/object_name.h"

#include "lib/sql/parser_impl.h"

namespace sql {

std::expected<ObjectName, SyntaxError> parse_object_name(std::string_view text, Dialect dialect) {
    auto tokens = tokenize(text, dialect);
    if (!tokens) return std::unexpected(tokens.error());
    if (tokens->front().kind == TokenKind::String) {
        return std::unexpected(
            syntax_error_at(text, tokens->front().begin, "expected a name, found a string"));
    }
    detail::Parser parser(text, dialect, std::move(*tokens));
    try {
        ObjectName name = parser.object_name();
        // Tokens left after the name, as in `a.b c`, are not ignored.
        if (!parser.at_end()) parser.expect_end();
        return name;
    } catch (const detail::ParseFailure& failure) {
        return std::unexpected(failure.error);
    }
}

}  // namespace sql
