#pragma once
// The tokens of SQL text. A token keeps its place in the text, so names come back as written.

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "lib/sql/dialect.h"
#include "lib/sql/error.h"

namespace sql {

enum class TokenKind {
    Word,        // keyword or unquoted identifier
    QuotedName,  // "name" or `name`
    String,      // 'text', with any prefix: E'', X'', B'', U&'', r'', $$...$$
    Number,
    Parameter,  // ?, $1, $name
    Symbol,     // punctuation and operators
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Whether `c` may be part of a PostgreSQL operator; a run of them is one Symbol token there.
bool is_postgres_operator_char(char c);

// The tokens of `text`, comments and white space dropped, closed by one End token.
std::expected<std::vector<Token>, SyntaxError> tokenize(std::string_view text, Dialect dialect);

}  // namespace sql
