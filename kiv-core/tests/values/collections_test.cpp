/*
 * Renders short Jinja templates that build and change lists and dicts, and compares the whole
 * output with an expected text. One helper registers the mutable collections in an environment,
 * renders the source and turns a failure into "error: " plus its message, so good and failing
 * templates share one table. The first test covers results, index limits and operators. The second
 * covers the advice given when a template tries to change a value that is fixed.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/values/registration.h"
#include "lib/jinja/environment.h"

namespace kiv {
namespace {

// A new environment per call keeps templates from affecting one another. The message comes from
// the innermost error, so the expected texts hold the bare reason.
std::string rendered_with_collections(const std::string& source) {
    jinja::Environment env;
    register_mutable_collections(env);
    auto out = env.render_string("t", source, jinja::Value());
    if (!out) return "error: " + out.error().innermost().message();
    return *out;
}

TEST(MutableCollections, TemplatesBuildAndChangeThem) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // With [1, 2, 3], `pop()` gives 3, then `pop(-2)` counts back from the end of [1, 2] and gives
    // 1, so the output is `31[2]`. `insert` clamps its index where `pop` fails: -100 lands at the
    // front and 100 at the end. Passing a collection to its own `extend` or `update` must finish,
    // and a loop that appends to its own list must run over the two starting values, ending at
    // length 4.
    const Case cases[] = {
        {"{{ list() }}{{ list(none) }}{{ dict() }}", "[][]{}"},
        {"{{ list('ab') }}", "[\"a\", \"b\"]"},
        {"{{ list({'x': 1, 'y': 2}) }}", "[\"x\", \"y\"]"},
        {"{{ list(5) }}", "error: number is not iterable"},
        {"{% set l = list([1, 'a']) %}{{ l }}", "[1, \"a\"]"},
        {"{{ dict(a=1) }}", "{\"a\": 1}"},
        {"{% set l = list([1, 2, 3]) %}{{ l.pop() }}{{ l.pop(-2) }}{{ l }}", "31[2]"},
        {"{% set l = list([1, 2, 3]) %}{{ l.pop(3) }}",
         "error: `pop()` from an empty list or an index out of range"},
        {"{% set l = list([1, 2]) %}{% do l.insert(-100, 0) %}{% do l.insert(100, 9) %}{{ l }}{{ l[-1] }}{{ "
         "l[10] is defined }}",
         "[0, 1, 2, 9]9false"},
        {"{% set l = list([3, 1, 2]) %}{% do l.sort() %}{{ l }}{% do l.sort(reverse=true) %}{{ l }}",
         "[1, 2, 3][3, 2, 1]"},
        {"{% set l = list([3, 1]) %}{% do l.sort(true) %}", "error: `sort()` takes only `reverse=`"},
        {"{% set l = list([3, 'a']) %}{% do l.sort() %}",
         "error: '<' not supported between instances of 'string' and 'number'"},
        {"{% set d = dict() %}{{ d.get('missing') }}", "none"},
        {"{% set d = dict() %}{{ d.pop('missing', none) }}", "error: `pop()`: no key with that value"},
        {"{% set d = dict() %}{{ d.setdefault('k') }}{{ d }}", "none{\"k\": none}"},
        {"{% set d = dict(b=1, a=2) %}{% do d.update(b=3) %}{{ d }}", "{\"b\": 3, \"a\": 2}"},
        {"{{ dict({'a': 1}, a=2) }}", "{\"a\": 2}"},
        {"{% set l = list([1]) %}{% do l.extend(l) %}{{ l }}", "[1, 1]"},
        {"{% set d = dict(a=1) %}{% do d.update(d) %}{{ d }}", "{\"a\": 1}"},
        {"{% set l = list([1, 2]) %}{% for x in l %}{% do l.append(x) %}{% endfor %}{{ l|length }}", "4"},
        {"{{ list([1, 2]) == [1, 2] }}", "true"},
        {"{% set d = dict(a=1) %}{{ d.a }}{{ d.keys() }}", "1[\"a\"]"},
        {"{{ dict(5) }}", "error: expected a mapping, got number"},
        {"{{ dict(b=2, a=1)|dictsort }} {{ dict(b=2, a=1)|dictsort(by='value', reverse=true) }}",
         "[[\"a\", 1], [\"b\", 2]] [[\"b\", 2], [\"a\", 1]]"},
        {"{{ list([1]) + [2] }} {{ [0] + list([1]) }} {{ list([1]) + list([2]) }}", "[1, 2] [0, 1] [1, 2]"},
        {"{{ list([1, 'a']) * 2 }} {{ 2 * list([1]) }} {{ list([1]) * 0 }}",
         "[1, \"a\", 1, \"a\"] [1, 1] []"},
        {"{{ list([1]) + 1 }}", "error: unsupported operand type(s) for +: 'sequence' and 'number'"},
    };
    for (const Case& c : cases) EXPECT_EQ(rendered_with_collections(c.source), c.expected) << c.source;
}

TEST(MutableCollections, FixedValuesPointToListAndDict) {
    const std::string list_text =
        "`append()` needs a list or dict made with `list()` / `dict()`, but this is a list that can't change "
        "(a `[]` "
        "or `{}` literal, or a `var()` value). Write `{% set items = list() %}`, or `list()` with the values "
        "to start from";
    EXPECT_EQ(rendered_with_collections("{% do [].append(1) %}"), "error: " + list_text);
    // `keys()` gives a fixed list even when the dict itself can change, so appending to it gets
    // the same advice as a literal.
    EXPECT_EQ(rendered_with_collections("{% set d = dict() %}{% do d.keys().append(1) %}"),
              "error: " + list_text);
    EXPECT_EQ(rendered_with_collections("{% do {}.update(a=1) %}"),
              "error: `update()` needs a list or dict made with `list()` / `dict()`, but this is a mapping "
              "that can't "
              "change (a `[]` or `{}` literal, or a `var()` value). Write `{% set items = dict() %}`, or "
              "`dict()` with "
              "the values to start from");
    // Registering the collections must leave the ordinary string methods working.
    EXPECT_EQ(rendered_with_collections("{{ 'abc'.startswith('a') }}"), "true");
}

}  // namespace
}  // namespace kiv
