#pragma once
// Cutting rendered SQL into its statements, and telling queries from other statements by their
// first words. Knows only the quoting and comment forms common to the databases, never fails.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct Statement {
    std::string sql;       // trimmed, without its closing `;`; comments and quotes kept
    std::size_t line = 1;  // 1-based line of its first non-white-space character

    bool operator==(const Statement&) const = default;
};

// A statement as a part of the text it was cut from.
struct StatementView {
    std::string_view sql;
    std::size_t line = 1;
};

enum class StatementKind { Query, CreateTemp, Other };

// The statements of `text` in order; cuts at every `;` outside quotes, dollar quotes and comments.
std::vector<Statement> split_statements(std::string_view text);
// The same statements as parts of `text`, which must outlive them.
std::vector<StatementView> split_statement_views(std::string_view text);

// The text after its leading white space and comments; a suffix of `text`, never a copy.
std::string_view strip_leading_comments(std::string_view text);

// Query for `select` and `with`, CreateTemp for `create [or replace] temp[orary] table|view`.
StatementKind classify_statement(std::string_view text);

}  // namespace kiv
