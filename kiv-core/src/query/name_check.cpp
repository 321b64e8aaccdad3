/*
 * Walks parsed SQL and stops at the first name that the policy or the file-name rules refuse.
 * find_refused_name drives a visitor over the statements; the visitor hands function calls to
 * check_sql_name and table references to check_table_reference, and both record a refusal in one
 * shared NameCheck before they stop the walk.
 */
#include "kiv-core/src/query/name_check.h"

#include <algorithm>

#include "lib/text/ascii.h"

namespace kiv {

namespace {

// Only the text is lowered, so the word lists must already be in lower case; a word with a capital
// would never match.
bool any_equal_ignoring_case(std::span<const std::string_view> words, std::string_view text) {
    const std::string lower = text::ascii_lower(text);
    return std::ranges::find(words, lower) != words.end();
}

// The part after the last full stop of the printed name, without double quotes and backquotes
// at either end.
std::string_view last_part(std::string_view printed) {
    // For main."Foo" the text after the last full stop is "Foo" with its quotes, and the loops
    // below leave Foo. The result is a view into the argument's text, which must outlive it.
    if (auto dot = printed.rfind('.'); dot != std::string_view::npos) printed.remove_prefix(dot + 1);
    auto quote = [](char c) { return c == '"' || c == '`'; };
    while (!printed.empty() && quote(printed.front())) printed.remove_prefix(1);
    while (!printed.empty() && quote(printed.back())) printed.remove_suffix(1);
    return printed;
}

bool names_file(const DialectPolicy* policy, const sql::ObjectName& name) {
    const auto& parts = name.parts;
    // Tested before the policy, so a single-quoted part is refused even when the policy is null.
    if (std::ranges::any_of(parts, [](const sql::Identifier& part) { return part.quote == '\''; }))
        return true;
    if (policy == nullptr || policy->file_table_prefixes.empty() || parts.size() < 2) return false;
    return parts[1].quote == '`' && any_equal_ignoring_case(policy->file_table_prefixes, parts[0].value);
}

sql::Walk refuse(NameCheck& check, const sql::ObjectName& name) {
    check.refused = name.printed();
    return sql::Walk::stop;
}

class RefusedNames final : public sql::Visitor {
  public:
    explicit RefusedNames(NameCheck& check) : check_(check) {}

    sql::Walk table(const sql::TableRef& table) override { return check_table_reference(check_, table); }
    sql::Walk function(const sql::Expr& call) override { return check_sql_name(check_, call.name); }

  private:
    NameCheck& check_;
};

}  // namespace

sql::Walk check_sql_name(NameCheck& check, const sql::ObjectName& name) {
    if (check.policy == nullptr) return sql::Walk::go_on;
    const std::string printed = name.printed();
    if (!any_equal_ignoring_case(check.policy->denied, last_part(printed))) return sql::Walk::go_on;
    return refuse(check, name);
}

sql::Walk check_table_reference(NameCheck& check, const sql::TableRef& table) {
    if (table.kind == sql::TableRefKind::Table && names_file(check.policy, table.name))
        return refuse(check, table.name);
    // A call in table position arrives as either of two kinds. A Function reference without name
    // parts has nothing to look up, so the walk goes on into it.
    const bool table_function = (table.kind == sql::TableRefKind::Table && table.has_args) ||
                                (table.kind == sql::TableRefKind::Function && !table.name.parts.empty());
    if (table_function) return check_sql_name(check, table.name);
    return sql::Walk::go_on;
}

std::optional<std::string> find_refused_name(const std::vector<sql::Statement>& statements,
                                             const DialectPolicy* policy) {
    NameCheck check{policy, {}};
    RefusedNames visitor(check);
    for (const sql::Statement& statement : statements) {
        if (sql::walk(statement, visitor) == sql::Walk::stop) return check.refused;
    }
    return std::nullopt;
}

}  // namespace kiv
