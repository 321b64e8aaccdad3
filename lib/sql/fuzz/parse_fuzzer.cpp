// Any bytes, in every dialect: the parser gives statements or an error, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/sql/object_name.h"
#include "lib/sql/parser.h"
#include "lib/sql/visitor.h"

namespace {

// Adds up the printed lengths of table and function names, so that walking the statements reads
// the names the parser stored.
struct CountingVisitor : sql::Visitor {
    std::size_t seen = 0;
    sql::Walk table(const sql::TableRef& t) override {
        seen += t.name.printed().size();
        return sql::Walk::go_on;
    }
    sql::Walk function(const sql::Expr& e) override {
        seen += e.name.printed().size();
        return sql::Walk::go_on;
    }
};

}  // namespace

// Each input runs through all four dialects, since quoting and grammar differ between them. Parsed
// statements are also walked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (sql::Dialect dialect :
         {sql::Dialect::Generic, sql::Dialect::DuckDb, sql::Dialect::Postgres, sql::Dialect::Databricks}) {
        auto statements = sql::parse_statements(text, dialect);
        if (statements) {
            CountingVisitor visitor;
            for (const sql::Statement& s : *statements) sql::walk(s, visitor);
        } else if (statements.error().offset > size) {
            // An error offset equal to the size is allowed, as reading can stop at the end of the
            // text; one beyond it stops the run.
            __builtin_trap();
        }
        (void)sql::parse_object_name(text, dialect);
    }
    return 0;
}
