#pragma once
// A lookup as inline SQL: a parenthesised `select` over a `values` list. Column names pass the
// lookup name rule, so they are written unquoted; texts never rely on quote doubling or
// backslash escapes, which dialects treat differently.

#include <string>
#include <vector>

#include "kiv-core/src/lookups/lookup_table.h"

namespace kiv {

std::string lookup_inline_sql(const LookupTable& table);
// "(" the row's literals ")"
std::string lookup_row_sql(const std::vector<LookupCell>& row);
std::string lookup_value_sql(const LookupCell& cell);

}  // namespace kiv
