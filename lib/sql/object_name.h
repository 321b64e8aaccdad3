#pragma once
// Reading a dotted object name such as analytics."Daily Sales" on its own.

#include <expected>
#include <string_view>

#include "lib/sql/ast.h"
#include "lib/sql/dialect.h"
#include "lib/sql/error.h"

namespace sql {

// The parts of a name written as SQL would write it: one to any number of identifiers, each
// plain or quoted in the dialect's quotes, joined by full stops, and nothing else.
std::expected<ObjectName, SyntaxError> parse_object_name(std::string_view text, Dialect dialect);

}  // namespace sql
