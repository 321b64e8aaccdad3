#pragma once
// Parses SQL text into statements. A query is read whole into a syntax tree; any other statement
// is recognised by its leading keyword and read to its end, keeping the calls found in it.

#include <expected>
#include <string_view>
#include <vector>

#include "lib/sql/ast.h"
#include "lib/sql/dialect.h"
#include "lib/sql/error.h"

namespace sql {

// Every statement of `text`, in order; empty for a text of white space and comments.
std::expected<std::vector<Statement>, SyntaxError> parse_statements(std::string_view text, Dialect dialect);

}  // namespace sql
