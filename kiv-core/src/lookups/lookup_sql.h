#pragma once
// A lookup as inline SQL: a parenthesised `select` over a `values` list. Column names pass the
// lookup name rule, so they are written unquoted; texts never rely on quote doubling or
// backslash escapes, which dialects treat differently. SQLite reads a form of its own: it takes
// no column list after a derived table and has neither a date literal nor chr().

#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/lookups/inline_form.h"
#include "kiv-core/src/lookups/lookup_table.h"

namespace kiv {

std::string lookup_inline_sql(const LookupTable& table, InlineForm form = InlineForm::standard);
// "(" the row's literals ")"
std::string lookup_row_sql(const std::vector<LookupCell>& row, InlineForm form = InlineForm::standard);
std::string lookup_value_sql(const LookupCell& cell, InlineForm form = InlineForm::standard);

}  // namespace kiv
