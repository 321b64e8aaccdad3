#pragma once
// The SQL dialects the parser reads; each decides quoting, comments and some grammar.

namespace sql {

enum class Dialect { Generic, DuckDb, Postgres, Databricks };

}  // namespace sql
