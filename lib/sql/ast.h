#pragma once
// The syntax tree of parsed SQL. Names keep the text they were written with, quotes included.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sql {

struct Identifier {
    std::string written;  // as in the text: "Sales", `x`, 'data.csv', orders
    std::string value;    // without its quotes, doubled quotes made single
    char quote = 0;       // 0, '"', '`' or '\''
};

struct ObjectName {
    std::vector<Identifier> parts;

    // The parts as written, joined by full stops: "PG_CATALOG"."PG_READ_FILE".
    std::string printed() const;
};

struct Expr;
struct Query;
struct TableRef;
using ExprPtr = std::unique_ptr<Expr>;
using QueryPtr = std::unique_ptr<Query>;
using TableRefPtr = std::unique_ptr<TableRef>;

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

struct WindowSpec {
    std::optional<Identifier> base;  // OVER (w ORDER BY ...) or OVER w
    std::vector<ExprPtr> partition_by;
    std::vector<OrderItem> order_by;
    std::vector<ExprPtr> frame;  // offsets of the frame's bounds
};

enum class ExprKind {
    Literal,  // text: the literal as written, a typed literal with its type
    Parameter,
    Column,      // name
    Star,        // *, t.*, with EXCLUDE / REPLACE / EXCEPT lists in args
    Unary,       // text: operator; args[0]
    Binary,      // text: operator; args[0], args[1]
    Function,    // name, args; extra: ORDER BY inside, WITHIN GROUP, FILTER; over
    Cast,        // args[0], text: the type as written
    Case,        // args: operand (or null), then when/then pairs, else (or null)
    Subquery,    // queries[0]
    Exists,      // queries[0]
    InList,      // args[0] in args[1..]; text: "in" or "not in"
    InQuery,     // args[0] in queries[0]
    Between,     // args[0] between args[1] and args[2]
    Is,          // args[0] is [not] ...; text: the test as written
    Array,       // ARRAY[...], [...]: args; ARRAY(select): queries
    Struct,      // {'a': 1}: args alternate keys and values; ROW(...)
    Row,         // (a, b)
    Interval,    // args[0], text: the unit
    Quantified,  // ANY (...), ALL (...), SOME (...): args or queries
    Subscript,   // args[0][args[1]] or a slice with up to three parts
    Field,       // args[0].name, args[0]:path
    Other,       // AT TIME ZONE, COLLATE and the like: text and args
};

struct Expr {
    ExprKind kind = ExprKind::Other;
    std::size_t begin = 0;  // byte offsets of the expression in the text
    std::size_t end = 0;
    std::string text;
    ObjectName name;
    std::vector<ExprPtr> args;
    std::vector<ExprPtr> extra;
    std::vector<QueryPtr> queries;
    std::unique_ptr<WindowSpec> over;
    bool distinct = false;
};

struct SelectItem {
    ExprPtr expr;
    std::optional<Identifier> alias;
};

struct NamedWindow {
    Identifier name;
    WindowSpec spec;
};

struct Select {
    bool distinct = false;
    std::vector<ExprPtr> distinct_on;
    std::vector<SelectItem> items;
    std::optional<ObjectName> into;  // SELECT ... INTO makes a table
    std::vector<TableRefPtr> from;
    ExprPtr where;
    std::vector<ExprPtr> group_by;   // GROUPING SETS, ROLLUP and CUBE come as functions; () as an empty row
    bool group_by_all = false;       // DuckDB's GROUP BY ALL, not PostgreSQL's GROUP BY ALL a, b
    bool group_by_distinct = false;  // PostgreSQL's GROUP BY DISTINCT
    ExprPtr having;
    std::vector<NamedWindow> windows;
    ExprPtr qualify;
    std::vector<ExprPtr> distribution;  // CLUSTER BY, DISTRIBUTE BY, SORT BY
    bool from_first = false;            // DuckDB's FROM t SELECT ...
};

enum class BodyKind { Select, SetOperation, Values, Nested, Table };

struct QueryBody {
    BodyKind kind = BodyKind::Select;
    std::unique_ptr<Select> select;
    std::string set_operator;  // "union all", "except", "intersect distinct", ...
    std::unique_ptr<QueryBody> left;
    std::unique_ptr<QueryBody> right;
    std::vector<std::vector<ExprPtr>> values;
    QueryPtr nested;   // ( query )
    ObjectName table;  // TABLE t
};

struct Cte {
    Identifier name;
    std::vector<Identifier> columns;
    QueryPtr query;              // a query body
    std::vector<ExprPtr> calls;  // a data-modifying body, read leniently: the calls in it
    bool modifies_data = false;
    std::vector<ExprPtr> cycle_marks;  // PostgreSQL's CYCLE ... SET c TO mark DEFAULT mark
};

struct Query {
    bool recursive = false;
    std::vector<Cte> ctes;
    std::unique_ptr<QueryBody> body;
    std::vector<OrderItem> order_by;
    bool order_by_all = false;
    ExprPtr limit;
    ExprPtr offset;
    ExprPtr fetch;
    bool locks_rows = false;  // FOR UPDATE / FOR SHARE
};

enum class TableRefKind {
    Table,     // a name, maybe with arguments (a table function) or a quoted file name
    Function,  // LATERAL f(...), ROWS FROM (...), LATERAL VIEW f(...)
    Derived,   // ( query )
    Join,      // left JOIN right
    Nested,    // ( join )
    Values,    // ( VALUES ... )
};

struct TableRef {
    TableRefKind kind = TableRefKind::Table;
    ObjectName name;
    bool has_args = false;
    std::vector<ExprPtr> args;  // table function arguments
    bool lateral = false;
    std::optional<Identifier> alias;
    std::vector<Identifier> alias_columns;
    QueryPtr query;
    std::vector<std::vector<ExprPtr>> values;
    TableRefPtr left;
    TableRefPtr right;
    std::string join_type;  // "join", "left join", "cross join", "," ...
    ExprPtr on;
    std::vector<Identifier> using_columns;
    std::vector<TableRefPtr> functions;  // ROWS FROM (f(), g()) and LATERAL VIEW calls
    std::vector<ExprPtr> extra;          // TABLESAMPLE, PIVOT, AS OF and other clauses
};

enum class StatementKind {
    Query,     // select, with, values, table, FROM-first, a set operation
    Modify,    // insert, update, delete, merge, truncate, select into, with a modifying body
    Define,    // create, drop, alter, comment, grant, revoke
    Describe,  // explain, describe, show, summarize
    Session,   // set, reset, use, pragma, attach, install, load, begin, commit, ...
    Other,
};

struct Statement {
    StatementKind kind = StatementKind::Other;
    std::string verb;  // the leading keyword in lower case
    std::size_t begin = 0;
    std::size_t end = 0;
    QueryPtr query;              // a query statement
    std::vector<ExprPtr> calls;  // every other statement: the calls found in its tokens
};

}  // namespace sql
