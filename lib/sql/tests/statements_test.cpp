// Statements told apart, names found as written, and errors with their place.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/sql/object_name.h"
#include "lib/sql/parser.h"
#include "lib/sql/visitor.h"

namespace sql {
namespace {

// Every table function, plain table and function call, printed as written, in walk order.
struct NameCollector : Visitor {
    std::vector<std::string> names;
    // Joins, bracketed joins and derived tables record nothing of their own; the tables inside
    // them are reported when the walk reaches them.
    Walk table(const TableRef& t) override {
        if (t.kind == TableRefKind::Table || t.kind == TableRefKind::Function) {
            // A reference with no name parts is skipped, as it would otherwise show up as a bare
            // prefix with nothing after it.
            if (!t.name.parts.empty()) {
                // The prefix follows has_args, not the kind, so `read_csv('x.csv')` gives "table
                // fn read_csv" and a plain `t` gives "table t".
                names.push_back((t.has_args ? "table fn " : "table ") + t.name.printed());
            }
        }
        // Going on lets the walk reach what lies below this table, such as both sides of a join.
        return Walk::go_on;
    }
    // The name is recorded before the walk enters the arguments, so an outer call comes before an
    // inner one: `vf(1, variadic array[f(2)])` gives "fn vf", then "fn f".
    Walk function(const Expr& e) override {
        names.push_back("fn " + e.name.printed());
        return Walk::go_on;
    }
};

// Parses the text and returns the names of all its statements in one list. A parse error marks the
// test as failed and returns an empty list, so the caller still gets a result to compare. The
// message after the check is evaluated only when the check fails, which is when error() may be
// read.
std::vector<std::string> names_in(std::string_view text, Dialect dialect) {
    auto statements = parse_statements(text, dialect);
    EXPECT_TRUE(statements.has_value()) << text << ": " << statements.error().message;
    NameCollector collector;
    // EXPECT_TRUE does not stop the function, so the value has to be tested again before it is
    // dereferenced.
    if (statements) {
        for (const Statement& s : *statements) walk(s, collector);
    }
    return collector.names;
}

using Names = std::vector<std::string>;

TEST(SqlNames, ComeBackAsWrittenWithQualifiersAndQuotes) {
    // Letter case and quotes both survive, and the string argument adds no name.
    EXPECT_EQ(names_in("select \"PG_CATALOG\".\"PG_READ_FILE\"('/etc/passwd')", Dialect::Postgres),
              (Names{"fn \"PG_CATALOG\".\"PG_READ_FILE\""}));
    // A string in table position counts as a plain table whose printed name keeps its single
    // quotes.
    EXPECT_EQ(names_in("select * from 'data.csv'", Dialect::Generic), (Names{"table 'data.csv'"}));
    // A function in the FROM clause arrives through table() and not through function() as well, so
    // there is one entry. The alias and the named argument add none.
    EXPECT_EQ(names_in("select * from read_csv('x.csv', header = true) t", Dialect::DuckDb),
              (Names{"table fn read_csv"}));
    EXPECT_EQ(names_in("select x from t, lateral my_fn(t.a) f", Dialect::Postgres),
              (Names{"table t", "table fn my_fn"}));
    EXPECT_EQ(names_in("select id from p lateral view explode(tags) e as tag", Dialect::Databricks),
              (Names{"table p", "table fn explode"}));
    // ROWS FROM yields one entry for each function in its brackets and nothing for the construct
    // around them.
    EXPECT_EQ(names_in("select * from rows from (pg_ls_dir('.'), unnest(a))", Dialect::Postgres),
              (Names{"table fn pg_ls_dir", "table fn unnest"}));
    EXPECT_EQ(names_in("select `Cat`.`Sch`.`read_files`(x) from `a`.`b`", Dialect::Databricks),
              (Names{"fn `Cat`.`Sch`.`read_files`", "table `a`.`b`"}));
}

TEST(SqlNames, CallsAreFoundInEveryPartOfAQuery) {
    // Each place where an expression may stand holds its own numbered function, so a missing
    // number in a failure points to the part that was not walked. `cast` and `exists` look like
    // calls but are not reported as such.
    const char* text =
        "with c as (select f1() from t1) "
        "select f2(x) filter (where f3(y)), sum(z) over (partition by f4(a) order by f5(b)), "
        "case when f6() then cast(f7() as int) end, (select f8()), x::int + f9() "
        "from c join t2 on f10(c.a) = t2.b where exists (select f11()) "
        "group by f12() having f13() > 0 order by f14() limit f15()";
    // The order is part of the check. The FROM clause comes after the whole select list, so `c`
    // and `t2` follow f9, although f1 and t1 come first because they stand in the WITH clause.
    // Inside a call, FILTER precedes the next item, and PARTITION BY precedes the window's ORDER
    // BY.
    Names expected = {"fn f1",  "table t1", "fn f2",  "fn f3",  "fn sum",  "fn f4",    "fn f5",
                      "fn f6",  "fn f7",    "fn f8",  "fn f9",  "table c", "table t2", "fn f10",
                      "fn f11", "fn f12",   "fn f13", "fn f14", "fn f15"};
    EXPECT_EQ(names_in(text, Dialect::Generic), expected);
    // PostgreSQL takes only constants as cycle marks; the walk goes through whatever was read.
    EXPECT_EQ(names_in("with recursive r(i) as (select 1) cycle i set c to f() default g() using p select 1",
                       Dialect::Postgres),
              (Names{"fn f", "fn g"}));
    // A column or a table that shares a function's name is no call.
    EXPECT_EQ(names_in("select query from query", Dialect::DuckDb), (Names{"table query"}));
}

TEST(SqlStatements, QueriesAreToldApartFromOtherStatements) {
    struct Case {
        const char* text;
        Dialect dialect;
        StatementKind kind;
    };
    // The leading word does not settle the kind alone. A SELECT with INTO, or a query whose WITH
    // clause holds a DELETE, counts as Modify, and so does an INSERT that starts with WITH. COPY
    // is Modify even when it writes to a file. An unknown leading word gives Other instead of an
    // error.
    const std::vector<Case> cases = {
        {"select 1", Dialect::Generic, StatementKind::Query},
        {"(select 1) union (select 2)", Dialect::Generic, StatementKind::Query},
        {"values (1)", Dialect::Postgres, StatementKind::Query},
        {"table t", Dialect::Postgres, StatementKind::Query},
        {"from t", Dialect::DuckDb, StatementKind::Query},
        {"insert into t select * from u", Dialect::Generic, StatementKind::Modify},
        {"update t set a = 1", Dialect::Postgres, StatementKind::Modify},
        {"delete from t", Dialect::DuckDb, StatementKind::Modify},
        {"merge into t using s on t.id = s.id when matched then delete", Dialect::Databricks,
         StatementKind::Modify},
        {"select * into new_table from t", Dialect::Postgres, StatementKind::Modify},
        {"with d as (delete from t returning *) select * from d", Dialect::Postgres, StatementKind::Modify},
        {"with s as (select 1) insert into t select * from s", Dialect::Postgres, StatementKind::Modify},
        {"create table t as select 1", Dialect::DuckDb, StatementKind::Define},
        {"drop table t", Dialect::Generic, StatementKind::Define},
        {"explain select 1", Dialect::Postgres, StatementKind::Describe},
        {"describe t", Dialect::DuckDb, StatementKind::Describe},
        {"show tables", Dialect::Databricks, StatementKind::Describe},
        {"set search_path = x", Dialect::Postgres, StatementKind::Session},
        {"pragma version", Dialect::DuckDb, StatementKind::Session},
        {"copy t to 'out.csv'", Dialect::DuckDb, StatementKind::Modify},
        {"frobnicate the table", Dialect::Generic, StatementKind::Other},
    };
    for (const Case& c : cases) {
        auto statements = parse_statements(c.text, c.dialect);
        ASSERT_TRUE(statements.has_value()) << c.text << ": " << statements.error().message;
        // Guards the front() call below. As with the other ASSERT checks here, a failure leaves
        // the test, so later rows go untried.
        ASSERT_EQ(statements->size(), 1u) << c.text;
        EXPECT_EQ(statements->front().kind, c.kind) << c.text;
    }
}

TEST(SqlStatements, CountsStatementsAndFindsCallsInOtherStatements) {
    // Comments and lone semicolons make no statement, and a text made of nothing else is a success
    // with an empty list, not an error.
    auto none = parse_statements(" -- only a comment\n/* and this */ ;; ", Dialect::Postgres);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // The closing semicolon ends the second statement without starting a third.
    auto two = parse_statements("select 1; select 2;", Dialect::Generic);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->size(), 2u);
    // The target table `t` is absent from the result, because a statement other than a query keeps
    // the calls found in it and not its tables.
    EXPECT_EQ(names_in("insert into t select pg_read_file('x')", Dialect::Postgres),
              (Names{"fn pg_read_file"}));
    // The first statement has no names to give, so the one entry shows that the walk also covers
    // the second statement.
    EXPECT_EQ(names_in("select 1; copy (select read_text('a')) to 'b'", Dialect::DuckDb),
              (Names{"fn read_text"}));
}

// Needs a query whose body and select are both set; neither pointer is checked. Use it for a query
// with a single SELECT at its top.
const Select& select_of(const Query& q) { return *q.body->select; }

// Forms of PostgreSQL's own grammar: each is one query with the shape PostgreSQL gives it, and the
// walk still reaches every call in it.
TEST(SqlPostgresForms, ParseAsQueriesWithTheirShape) {
    // One row pairs a text with a check of its tree and the names its walk must give.
    struct Case {
        const char* text;
        // Returns void because the ASSERT macros use a plain return. Such a failure leaves only
        // the callback, so the loop goes on to compare the names.
        std::function<void(const Query&)> shape;
        Names names;
    };
    const std::vector<Case> cases = {
        {"select from t where f(i) > 0",
         [](const Query& q) {
             // The empty select list must stay empty, with `from` read as the start of its clause
             // and not as a column.
             EXPECT_TRUE(select_of(q).items.empty());
             EXPECT_EQ(select_of(q).from.size(), 1u);
         },
         {"table t", "fn f"}},
        {"select x.i from a join b using (i) as x",
         [](const Query& q) {
             const TableRef& join = *select_of(q).from[0];
             ASSERT_EQ(join.kind, TableRefKind::Join);
             ASSERT_EQ(join.using_columns.size(), 1u);
             EXPECT_EQ(join.using_columns[0].value, "i");
             // The alias after USING belongs to the join node itself, not to table `b` on its
             // right.
             ASSERT_TRUE(join.alias);
             EXPECT_EQ(join.alias->value, "x");
         },
         {"table a", "table b"}},
        {"select * from a join b join c on c.i = f(b.i) on b.i = a.i",
         [](const Query& q) {
             // With two joins followed by two conditions, the first ON closes the inner join,
             // giving `a join (b join c on c.i = f(b.i)) on b.i = a.i`.
             const TableRef& outer = *select_of(q).from[0];
             ASSERT_EQ(outer.kind, TableRefKind::Join);
             EXPECT_EQ(outer.left->name.printed(), "a");
             ASSERT_EQ(outer.right->kind, TableRefKind::Join);
             EXPECT_EQ(outer.right->left->name.printed(), "b");
             EXPECT_EQ(outer.right->right->name.printed(), "c");
             ASSERT_NE(outer.right->on, nullptr);
             ASSERT_NE(outer.on, nullptr);
             // The left operand tells the two conditions apart: the outer one starts with `b.i`,
             // the inner one with `c.i`.
             EXPECT_EQ(outer.on->args[0]->name.printed(), "b.i");
         },
         {"table a", "table b", "table c", "fn f"}},
        {"select count(*) from t group by grouping sets ((i), grouping sets ((j), ()))",
         [](const Query& q) {
             ASSERT_EQ(select_of(q).group_by.size(), 1u);
             // GROUPING SETS is kept as a function node whose arguments are the sets, which is why
             // the walk reports "fn grouping.sets" once for the outer list and once for the nested
             // one.
             const Expr& sets = *select_of(q).group_by[0];
             ASSERT_EQ(sets.args.size(), 2u);
             // Brackets round a single column leave no node, so `(i)` is the column itself, while
             // the empty set `()` below is a Row with no arguments.
             EXPECT_EQ(sets.args[0]->kind, ExprKind::Column);
             const Expr& inner = *sets.args[1];
             EXPECT_EQ(inner.kind, ExprKind::Function);
             ASSERT_EQ(inner.args.size(), 2u);
             EXPECT_EQ(inner.args[0]->kind, ExprKind::Column);
             EXPECT_EQ(inner.args[1]->kind, ExprKind::Row);
             EXPECT_TRUE(inner.args[1]->args.empty());
         },
         {"fn count", "table t", "fn grouping.sets", "fn grouping.sets"}},
        {"select i from t group by all i",
         [](const Query& q) {
             // Followed by an expression, ALL is a mere quantifier. The flag is for GROUP BY ALL
             // standing alone, so here it stays false and `i` is an ordinary grouping element.
             EXPECT_FALSE(select_of(q).group_by_all);
             EXPECT_FALSE(select_of(q).group_by_distinct);
             ASSERT_EQ(select_of(q).group_by.size(), 1u);
             EXPECT_EQ(select_of(q).group_by[0]->name.printed(), "i");
         },
         {"table t"}},
        {"select i from t group by distinct rollup (i, j), cube (k)",
         [](const Query& q) {
             // DISTINCT is kept as a flag and adds no element, leaving ROLLUP and CUBE as the two
             // entries, both read as function calls.
             EXPECT_TRUE(select_of(q).group_by_distinct);
             ASSERT_EQ(select_of(q).group_by.size(), 2u);
             EXPECT_EQ(select_of(q).group_by[0]->name.printed(), "rollup");
         },
         {"table t", "fn rollup", "fn cube"}},
        {"select 1 ~<~ f(2)",
         [](const Query& q) {
             const Expr& e = *select_of(q).items[0].expr;
             EXPECT_EQ(e.kind, ExprKind::Binary);
             // The whole run `~<~` is one operator. Split into single characters it would not
             // parse to one binary node.
             EXPECT_EQ(e.text, "~<~");
             EXPECT_EQ(e.args[1]->kind, ExprKind::Function);
         },
         {"fn f"}},
        // Where a run of operator characters ends, and how tightly the operators bind.
        {"select a=-1, a<-1, 2^-1, @ -5, |/ 25 + 1, d ? 'k', a ~<~ b + c = d, a = ?, b*/* c */2",
         [](const Query& q) {
             // The list is compared by position, so a new form belongs at the end or the indexes
             // below must move with it.
             const auto& items = select_of(q).items;
             ASSERT_EQ(items.size(), 9u);
             // For an operator node, text holds the operator as written, so op(i) names the
             // outermost operator of item i.
             auto op = [&](std::size_t i) { return items[i].expr->text; };
             // PostgreSQL lets an operator of several characters end in `-` only if it also holds
             // one of certain others, such as `^`, `~` or `@`. So `=-` splits into `=` and a minus
             // sign, and `<-` likewise, but `^-` stays whole and takes 2 and 1 as its operands.
             EXPECT_EQ(op(0), "=");
             EXPECT_EQ(items[0].expr->args[1]->text, "-");
             EXPECT_EQ(op(1), "<");
             EXPECT_EQ(op(2), "^-");
             EXPECT_EQ(items[2].expr->kind, ExprKind::Binary);
             EXPECT_EQ(op(3), "@");
             EXPECT_EQ(items[3].expr->kind, ExprKind::Unary);
             EXPECT_EQ(items[3].expr->args[0]->text, "-");
             // The prefix operator binds more loosely than `+`, so its operand is the whole sum
             // `25 + 1`.
             EXPECT_EQ(op(4), "|/");
             EXPECT_EQ(items[4].expr->args[0]->text, "+");
             // After an operand, `?` is a binary operator; where an operand is due, as in `a = ?`,
             // it is a parameter. Items 5 and 7 cover the two readings.
             EXPECT_EQ(op(5), "?");
             EXPECT_EQ(items[5].expr->kind, ExprKind::Binary);
             // Other operators bind more loosely than `+` but more tightly than `=`, so the item
             // reads as `(a ~<~ (b + c)) = d`.
             EXPECT_EQ(op(6), "=");
             EXPECT_EQ(items[6].expr->args[0]->text, "~<~");
             EXPECT_EQ(items[6].expr->args[0]->args[1]->text, "+");
             EXPECT_EQ(items[7].expr->args[1]->kind, ExprKind::Parameter);
             EXPECT_EQ(op(8), "*");
         },
         {}},
        {"select vf(1, variadic array[f(2)])",
         [](const Query& q) {
             const Expr& call = *select_of(q).items[0].expr;
             ASSERT_EQ(call.args.size(), 2u);
             // VARIADIC leaves no node of its own, so the array is the second argument directly.
             EXPECT_EQ(call.args[1]->kind, ExprKind::Array);
         },
         {"fn vf", "fn f"}},
        {"select * from ((select g(1)) s join t on true)",
         [](const Query& q) {
             // Two opening brackets before `select` do not make a subquery here. The inner pair is
             // a derived table with alias `s`, and the outer pair encloses a join, which the
             // Nested node holds in left.
             const TableRef& nested = *select_of(q).from[0];
             ASSERT_EQ(nested.kind, TableRefKind::Nested);
             const TableRef& join = *nested.left;
             ASSERT_EQ(join.kind, TableRefKind::Join);
             EXPECT_EQ(join.left->kind, TableRefKind::Derived);
             EXPECT_EQ(join.left->alias->value, "s");
             EXPECT_EQ(join.right->name.printed(), "t");
         },
         {"fn g", "table t"}},
        // The same telling apart of a bracketed query inside expressions.
        {"select ((select 1) + f(2)), x in ((select 1), 2) from t",
         [](const Query& q) {
             const auto& items = select_of(q).items;
             // What follows the inner bracket decides: the `+` makes the whole an expression with
             // a subquery on its left. In the second item the comma makes it a list of two values,
             // not `in (select ...)`.
             EXPECT_EQ(items[0].expr->kind, ExprKind::Binary);
             EXPECT_EQ(items[0].expr->args[0]->kind, ExprKind::Subquery);
             EXPECT_EQ(items[1].expr->kind, ExprKind::InList);
         },
         {"fn f", "table t"}},
        {"select * from public.t* as x",
         [](const Query& q) {
             const TableRef& t = *select_of(q).from[0];
             EXPECT_EQ(t.kind, TableRefKind::Table);
             // The star after the name is neither a multiplication nor an argument list, and the
             // printed name leaves it out.
             EXPECT_FALSE(t.has_args);
             EXPECT_EQ(t.alias->value, "x");
         },
         {"table public.t"}},
        {"select sum(i) over (order by i rows between f(1) preceding and current row) from t",
         [](const Query& q) {
             const Expr& call = *select_of(q).items[0].expr;
             ASSERT_NE(call.over, nullptr);
             // The frame keeps just the bounds that carry an expression, so `f(1) preceding` gives
             // one entry and `current row` gives none.
             ASSERT_EQ(call.over->frame.size(), 1u);
             EXPECT_EQ(call.over->frame[0]->kind, ExprKind::Function);
         },
         {"fn sum", "fn f", "table t"}},
        {"with recursive r(id) as (select 1 union all select id + 1 from r) "
         "search depth first by id set ord cycle id set looped to 'Y' default 'N' using path "
         "select * from r",
         [](const Query& q) {
             EXPECT_TRUE(q.recursive);
             ASSERT_EQ(q.ctes.size(), 1u);
             EXPECT_NE(q.ctes[0].query, nullptr);
             // The marks are stored as the TO value and then the DEFAULT value, and as literals
             // they keep their quotes.
             ASSERT_EQ(q.ctes[0].cycle_marks.size(), 2u);
             EXPECT_EQ(q.ctes[0].cycle_marks[0]->text, "'Y'");
         },
         {"table r", "table r"}},
        {"select(1)",
         [](const Query& q) {
             ASSERT_EQ(select_of(q).items.size(), 1u);
             // SELECT directly before a bracket is still the keyword, not a function name, so no
             // call is reported and the item is the literal inside the brackets.
             EXPECT_EQ(select_of(q).items[0].expr->text, "1");
         },
         {}},
    };
    for (const Case& c : cases) {
        // Adds the SQL text to failures raised inside the shape callbacks, which do not name their
        // case.
        SCOPED_TRACE(c.text);
        auto statements = parse_statements(c.text, Dialect::Postgres);
        ASSERT_TRUE(statements.has_value()) << statements.error().message;
        ASSERT_EQ(statements->size(), 1u);
        const Statement& s = statements->front();
        EXPECT_EQ(s.kind, StatementKind::Query);
        ASSERT_NE(s.query, nullptr);
        c.shape(*s.query);
        EXPECT_EQ(names_in(c.text, Dialect::Postgres), c.names);
    }
}

// DuckDB refuses these forms of PostgreSQL's, so its dialect never reads them as queries.
TEST(SqlPostgresForms, StayOutOfDialectsThatRefuseThem) {
    const std::vector<std::pair<const char*, Dialect>> cases = {
        {"select from t", Dialect::DuckDb},
        {"select from t", Dialect::Databricks},
        {"select * from a join b using (i) as x", Dialect::DuckDb},
        {"select i from t group by all i", Dialect::DuckDb},
        {"select i from t group by distinct i", Dialect::DuckDb},
        {"with recursive r(id) as (select 1) search depth first by id set o select * from r",
         Dialect::DuckDb},
        {"with recursive r(id) as (select 1) cycle id set c using p select * from r", Dialect::DuckDb},
        {"select * from a join b join c on true on true", Dialect::Generic},
    };
    for (const auto& [text, dialect] : cases) {
        auto statements = parse_statements(text, dialect);
        // Either outcome will do, a syntax error or a statement of another kind. The error is
        // tested first because front() may be used only when there is a value.
        EXPECT_TRUE(!statements || statements->front().kind != StatementKind::Query) << text;
    }
    // GROUP BY ALL alone keeps DuckDB's meaning.
    auto all = parse_statements("select a, sum(b) from t group by all", Dialect::DuckDb);
    ASSERT_TRUE(all.has_value());
    // With nothing after it, ALL sets the flag, in contrast to `group by all i` in the PostgreSQL
    // cases.
    EXPECT_TRUE(select_of(*all->front().query).group_by_all);
}

TEST(SqlErrors, BadSqlGivesAnErrorWithItsPlace) {
    struct Case {
        const char* text;
        Dialect dialect;
        const char* message;
    };
    // Lines and columns count from 1, and the column starts again after a line break. Columns
    // count characters, not bytes: `select é from` has 13 characters, so its end is column 14,
    // though é takes two bytes in UTF-8. An unclosed string, comment or quoted name is reported
    // where it opens, while a missing bracket is reported where the text ends.
    const std::vector<Case> cases = {
        {"select from t", Dialect::Generic, "line 1, column 8: expected an expression, found `from`"},
        {"select a,\n  from t", Dialect::Generic, "line 2, column 3: expected an expression, found `from`"},
        {"select (1", Dialect::Postgres, "line 1, column 10: expected `)`, found the end of the text"},
        {"select 'abc", Dialect::DuckDb, "line 1, column 8: the string is not closed"},
        {"select 1 /* x", Dialect::Postgres, "line 1, column 10: the comment is not closed"},
        {"select \"a", Dialect::Postgres, "line 1, column 8: the quoted name is not closed"},
        {"select 1 2", Dialect::Generic, "line 1, column 10: expected `;` or the end of the text, found `2`"},
        {"select `a` from t", Dialect::Postgres, "line 1, column 8: expected an expression, found ```"},
        {"select é from", Dialect::Generic, "line 1, column 14: expected a name, found the end of the text"},
    };
    for (const Case& c : cases) {
        auto statements = parse_statements(c.text, c.dialect);
        ASSERT_FALSE(statements.has_value()) << c.text;
        EXPECT_EQ(statements.error().message, c.message) << c.text;
    }
    // Ten thousand open brackets must end in an ordinary error and not exhaust the call stack.
    // Just a part of the message is compared, so the test does not depend on the exact limit or on
    // the reported place.
    std::string deep(10000, '(');
    auto nested = parse_statements("select " + deep, Dialect::Generic);
    ASSERT_FALSE(nested.has_value());
    EXPECT_NE(nested.error().message.find("nests too deeply"), std::string::npos);
}

TEST(SqlObjectName, SplitsNamesIntoPartsWithTheirQuotes) {
    // Without the C++ escapes the text is `main."Daily ""Sales""".x`.
    auto name = parse_object_name("main.\"Daily \"\"Sales\"\"\".x", Dialect::Generic);
    ASSERT_TRUE(name.has_value()) << name.error().message;
    ASSERT_EQ(name->parts.size(), 3u);
    EXPECT_EQ(name->parts[0].value, "main");
    EXPECT_EQ(name->parts[0].quote, 0);
    // The value has the outer quotes removed and each doubled quote reduced to one; quote
    // remembers which mark was used, with 0 for a bare word.
    EXPECT_EQ(name->parts[1].value, "Daily \"Sales\"");
    EXPECT_EQ(name->parts[1].quote, '"');
    // Printing adds the quotes and doubles the inner ones again, giving back the input exactly.
    EXPECT_EQ(name->printed(), "main.\"Daily \"\"Sales\"\"\".x");
    auto back = parse_object_name("`c`.`s`", Dialect::Databricks);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->parts[1].value, "s");
    // The whole text must be one name, so a second word after it is an error. A string is refused
    // here too, although the FROM clause accepts one as a table.
    EXPECT_FALSE(parse_object_name("a.b c", Dialect::Generic).has_value());
    EXPECT_FALSE(parse_object_name("'file.csv'", Dialect::Generic).has_value());
    EXPECT_FALSE(parse_object_name("", Dialect::Generic).has_value());
}

}  // namespace
}  // namespace sql

namespace sql {
namespace {

// What a quote means depends on the dialect.
TEST(SqlDialects, QuotesMeanWhatTheDialectSays) {
    // Returns the first select item, or null if the text does not parse or gives no query. The
    // pointer leads into `keep`, and the next successful call replaces that tree, so finish with
    // one result before asking for another.
    auto first_item = [](std::string_view text, Dialect dialect) -> const Expr* {
        static std::vector<Statement> keep;
        auto parsed = parse_statements(text, dialect);
        if (!parsed || parsed->empty() || !parsed->front().query) return nullptr;
        // The tree moves into the static before the pointer is taken; a pointer into the local
        // result would dangle on return.
        keep = std::move(*parsed);
        return keep.front().query->body->select->items.front().expr.get();
    };
    const Expr* e = first_item("select \"a\"", Dialect::Databricks);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ExprKind::Literal);
    e = first_item("select \"a\"", Dialect::Postgres);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ExprKind::Column);
    EXPECT_EQ(e->name.parts[0].quote, '"');
    e = first_item("select 'it\\'s'", Dialect::Databricks);
    ASSERT_NE(e, nullptr);
    // The text of a literal is the source as written, with its quotes and the backslash, not the
    // decoded value.
    EXPECT_EQ(e->text, "'it\\'s'");
    // Here the backslash is an ordinary character, so the string ends at the second quote and the
    // last quote opens another that is never closed. The E prefix below brings the backslash
    // escape back.
    EXPECT_FALSE(parse_statements("select 'it\\'s'", Dialect::Postgres).has_value());
    e = first_item("select E'it\\'s'", Dialect::Postgres);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ExprKind::Literal);
    e = first_item("select $x$ a ' b $x$", Dialect::DuckDb);
    ASSERT_NE(e, nullptr);
    // Only the matching `$x$` ends the string, so the lone quote inside is plain content.
    EXPECT_EQ(e->text, "$x$ a ' b $x$");
    // A relation request parses to one plain table with no other clause.
    auto relation = parse_statements("select * from Main.\"My Table\"", Dialect::Generic);
    ASSERT_TRUE(relation.has_value());
    const Select& s = *relation->front().query->body->select;
    ASSERT_EQ(s.from.size(), 1u);
    EXPECT_EQ(s.from[0]->kind, TableRefKind::Table);
    EXPECT_EQ(s.from[0]->name.printed(), "Main.\"My Table\"");
    EXPECT_FALSE(s.from[0]->alias || s.where || s.from[0]->has_args);
}

}  // namespace
}  // namespace sql
