#pragma once
// What the read-only query runner and the catalogue reader know of each supported connection
// type: the SQL dialect its text is parsed in, the functions that reach outside the database,
// and how its names and string literals are written.

#include <optional>
#include <span>
#include <string_view>

#include "lib/sql/dialect.h"

namespace kiv {

enum class IdentifierCase { lower_unless_quoted, insensitive };

struct DialectPolicy {
    std::string_view type;  // the connection `type` it belongs to
    sql::Dialect dialect = sql::Dialect::Generic;
    // Functions and table functions that read files, run programs or reach the network. Not a
    // complete list: the read-only session that the plugin opens is the guard.
    std::span<const std::string_view> denied;
    // Words that, as the first part of a table name whose second part is back-quoted, make the
    // database read a file as a table (Databricks' csv.`/path`); in lower case, compared ignoring
    // ASCII letter case like the denied names.
    std::span<const std::string_view> file_table_prefixes;
    // A string literal built from the hex digits of its text; `{hex}` marks where they go.
    std::optional<std::string_view> hex_literal;
    char identifier_quote = '"';
    IdentifierCase identifier_case = IdentifierCase::insensitive;
};

// The policy of a connection type (compared exactly); none for any other type.
const DialectPolicy* find_dialect_policy(std::string_view type);

// The dialect that a connection type's SQL is parsed in: its policy's, else the generic one.
sql::Dialect sql_dialect_of(const DialectPolicy* policy);

}  // namespace kiv
