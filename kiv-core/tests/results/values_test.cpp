// Query results, rows and message result sets as templates use them.

#include <gtest/gtest.h>

#include "kiv-core/src/results/query_result.h"
#include "kiv-core/src/results/result_value.h"
#include "lib/jinja/environment.h"

namespace kiv {
namespace {

using jinja::Value;

// r: columns n, s, n (the name twice) and two rows; empty: no rows; lax: the lenient placeholder;
// set: a message set of 3 rows of which 2 were kept; none_set: a set without rows.
Value context() {
    // `row_count` is set by hand and not taken from `rows`, so the tests can tell the two numbers
    // apart.
    auto set = std::make_shared<MessageResultSet>();
    set->name = "top";
    set->columns = {"name", "amount"};
    set->rows = {{Value("Smith"), Value(1250.5)}, {Value("Jones"), Value(7)}};
    set->row_count = 3;
    auto none_set = std::make_shared<MessageResultSet>();
    none_set->columns = {"x"};
    jinja::Map map;
    // The two `n` columns hold different values, 1 and 10 in the first row, so a lookup by name
    // shows which of them it took.
    map.set(Value("r"), query_result_value({"n", "s", "n"}, {{Value(1), Value("x"), Value(10)},
                                                             {Value(2), Value("y"), Value::none()}}));
    map.set(Value("empty"), query_result_value({"a"}, {}));
    map.set(Value("lax"), lenient_query_result());
    map.set(Value("set"), result_value(set));
    map.set(Value("none_set"), result_value(none_set));
    return Value(std::move(map));
}

// Each call makes its own environment and context, so no case depends on another. A failure is
// returned as text, "error: " and the message of the innermost error, which lets one table hold
// outputs and errors alike.
std::string rendered(const std::string& source) {
    jinja::Environment env;
    auto out = env.render_string("t", source, context());
    if (!out) return "error: " + out.error().innermost().message();
    return *out;
}

struct ValueCase {
    const char* source;
    const char* expected;
};

TEST(ResultValues, QueryResultsAndRows) {
    // Looking up something that isn't there gives undefined, not an error: an unknown name, an
    // index past the end, a negative index, or the text '0' in place of a number. An empty result
    // is false in a condition. A row equals a plain list of the same values. The lenient
    // placeholder answers `column()` with an empty list whatever the arguments, even with none,
    // where a real result reports an error.
    const ValueCase cases[] = {
        {"{% for row in r %}{{ row.n }}{{ row.s }};{% endfor %}", "1x;2y;"},
        {"{{ r[0][1] }} {{ r[0]['s'] }} {{ r.rows[1].s }} {{ r|length }} {{ r[1]|length }}", "x x y 2 3"},
        {"{{ r }}", "[[1, \"x\", 10], [2, \"y\", none]]"},
        {"{{ r.columns }} {{ r['columns'] }}", "[\"n\", \"s\", \"n\"] [\"n\", \"s\", \"n\"]"},
        // The first column of a name wins.
        {"{{ r[0].n }} {{ r[0]['n'] }} {{ r.column('n') }}", "1 1 [1, 2]"},
        {"{{ r.column(2) }} {{ r.column(1) }}", "[10, none] [\"x\", \"y\"]"},
        {"{{ r['other'] is undefined }} {{ r[2] is undefined }} {{ r[-1] is undefined }} {{ r['0'] is "
         "undefined }}",
         "true true true true"},
        {"{{ r[0].zz is undefined }} {{ r[0][3] is undefined }} {{ r[0].values is undefined }}",
         "true true true"},
        {"{% if empty %}rows{% else %}none{% endif %} {{ empty|length }} {{ empty[0] is undefined }}",
         "none 0 true"},
        {"{{ r[0] == [1, 'x', 10] }} {{ r and r[0] }}", "true [1, \"x\", 10]"},
        {"{{ lax|length }} {{ lax.column('x') }} {{ lax.column() }} {{ lax }}", "0 [] [] []"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(rendered(c.source), c.expected) << c.source;
}

TEST(ResultValues, ColumnArgumentsAndUnknownMethods) {
    // Unlike a lookup with brackets, `column()` fails when it finds nothing. It takes exactly one
    // positional argument, so the keyword form is refused too. An unknown name is answered with
    // the full column list, the repeated `n` included. Indexes run from 0 to 2 here: 9 is too
    // large, -1 does not count from the end, and 1.5 and none get the same wording as a wrong
    // index.
    const ValueCase cases[] = {
        {"{{ r.column() }}", "error: `column()` takes one column name or index"},
        {"{{ r.column('a', 'b') }}", "error: `column()` takes one column name or index"},
        {"{{ r.column(name='n') }}", "error: `column()` takes one column name or index"},
        {"{{ r.column('zz') }}", "error: no column `zz` (columns: n, s, n)"},
        {"{{ r.column(9) }}", "error: no column 9"},
        {"{{ r.column(-1) }}", "error: no column -1"},
        {"{{ r.column(1.5) }}", "error: no column 1.5"},
        {"{{ r.column(none) }}", "error: no column none"},
        {"{{ r.sum() }}", "error: sequence has no method named sum"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(rendered(c.source), c.expected) << c.source;
}

TEST(ResultValues, MessageResultSets) {
    // A message set behaves as a map of six keys in a fixed order, so its length is 6 however many
    // rows it has, and a set without rows is still true in a condition. `value` is the first cell
    // of the first row. Without rows, `value` and `first` are none, not undefined, so templates
    // can test them. `sets` holds the set itself, which is why `sets[0].sets[0]` can be followed
    // to the same `row_count` of 3.
    const ValueCase cases[] = {
        {"{{ set.value }} {{ set.first.amount }} {{ set.row_count }} {{ set.columns }} {{ set|length }}",
         "Smith 1250.5 3 [\"name\", \"amount\"] 6"},
        {"{% for k in set %}{{ k }} {% endfor %}", "value first rows row_count columns sets "},
        {"{% for row in set.rows %}{{ row.name }}={{ row[1] }};{% endfor %}", "Smith=1250.5;Jones=7;"},
        {"{{ set.sets|length }} {{ set.sets[0].value == set.value }} {{ set.sets[0].sets[0].row_count }}",
         "1 true 3"},
        {"{{ none_set.value is none }} {{ none_set.first is none }} {{ none_set.rows }} {{ "
         "none_set.row_count }}",
         "true true [] 0"},
        {"{% if none_set %}true{% endif %} {{ set.other is undefined }}", "true true"},
        // The set in `sets` is shown by name, so that rendering a set ends.
        {"{{ none_set }}",
         "{\"value\": none, \"first\": none, \"rows\": [], \"row_count\": 0, \"columns\": [\"x\"], "
         "\"sets\": [ResultValue]}"},
        {"{{ [set.first] }}", "[[\"Smith\", 1250.5]]"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(rendered(c.source), c.expected) << c.source;
}

TEST(ResultValues, DebugForms) {
    std::string out;
    query_result_value({"n"}, {{Value(1)}}).as_object()->debug_text(out);
    EXPECT_EQ(out, "QueryResult { columns: [\"n\"], rows: [[1]], lenient: false }");
    out.clear();
    // A row can be made from its values and column names alone, without a query result around it.
    make_row_value({Value("a")}, make_column_names({"s"})).as_object()->debug_text(out);
    EXPECT_EQ(out, "Row { columns: [\"s\"], values: [\"a\"] }");
    out.clear();
    // The debug form is only the type name, the same text that stands for the inner set when a
    // whole message set is rendered.
    result_value(std::make_shared<MessageResultSet>()).as_object()->debug_text(out);
    EXPECT_EQ(out, "ResultValue");
}

}  // namespace
}  // namespace kiv
