/*
 * Reads a name by placing it after `select * from` and parsing the whole as SQL, so that dots and
 * quotes follow the SQL parser instead of separate rules here. The result must still be that bare
 * select over one plain table; whatever else the text added shows in the parsed tree and is
 * refused. The parts of the name are then returned without quotes, folded where the dialect asks
 * for it. No database is involved, so a name that passes need not exist.
 */
#include "kiv-core/src/catalog/relation_name.h"

#include <fmt/format.h>

#include "kiv-core/src/query/dialect_policy.h"
#include "lib/sql/parser.h"
#include "lib/text/ascii.h"

namespace kiv {

namespace {

// The relation of `select * from {text}` when the text adds nothing but one relation.
base::Result<const sql::TableRef*> only_relation(std::string_view text, const sql::Statement& statement) {
    const sql::Query* query = statement.query.get();
    if (statement.kind != sql::StatementKind::Query || query == nullptr || !query->body ||
        query->body->kind != sql::BodyKind::Select)
        return base::fail("expected a relation name");
    const sql::Select& select = *query->body->select;
    // A function counts as one relation at this point so that the next test can refuse it with a
    // fitting message. `a, b` has two entries and fails here.
    const bool one_relation =
        select.from.size() == 1 && (select.from[0]->kind == sql::TableRefKind::Table ||
                                    select.from[0]->kind == sql::TableRefKind::Function);
    if (!one_relation) return base::fail(fmt::format("`{}` must be a relation name, not SQL", text));
    const sql::TableRef& table = *select.from[0];
    if (table.kind == sql::TableRefKind::Function || table.has_args || table.alias || table.lateral)
        return base::fail(fmt::format("`{}` must be a relation name, not a function or alias", text));
    // Each clause that could follow a name is tested for absence: `orders where id = 1` fills
    // `where`, and `orders limit 5` fills `limit`. A clause newly added to the parser's tree needs
    // its own test here.
    const bool nothing_else =
        query->ctes.empty() && query->order_by.empty() && !query->order_by_all && !query->limit &&
        !query->offset && !query->fetch && !query->locks_rows && !select.distinct &&
        select.distinct_on.empty() && select.items.size() == 1 &&
        select.items[0].expr->kind == sql::ExprKind::Star && select.items[0].expr->args.empty() &&
        !select.items[0].alias && !select.into && !select.where && select.group_by.empty() &&
        !select.group_by_all && !select.group_by_distinct && !select.having && select.windows.empty() &&
        !select.qualify && select.distribution.empty() && table.extra.empty() && table.alias_columns.empty();
    if (!nothing_else) return base::fail(fmt::format("`{}` must contain only a relation name", text));
    // Points into `statement`, so the caller must keep the parsed statements until it has read the
    // name.
    return &table;
}

}  // namespace

base::Result<std::vector<std::string>> parse_relation_name(std::string_view text,
                                                           const DialectPolicy& policy) {
    auto statements = sql::parse_statements(fmt::format("select * from {}", text), sql::Dialect::Generic);
    if (!statements)
        return base::fail(fmt::format("invalid relation `{}`: {}", text, statements.error().message));
    // `orders; select 1` parses without error but gives two statements, so the count is checked
    // before the first one is used.
    if (statements->size() != 1) return base::fail("expected a relation name");
    auto relation = only_relation(text, statements->front());
    if (!relation) return std::unexpected(std::move(relation.error()));

    std::vector<std::string> parts;
    for (const sql::Identifier& part : (*relation)->name.parts) {
        if (part.quote == '\'') return base::fail("relation identifiers must be literal");
        // Under `lower_unless_quoted`, `Sales."Orders"` gives `sales` and `Orders`; under the
        // other policy both parts keep their case.
        const bool fold = part.quote == 0 && policy.identifier_case == IdentifierCase::lower_unless_quoted;
        parts.push_back(fold ? text::ascii_lower(part.value) : part.value);
    }
    return parts;
}

}  // namespace kiv
