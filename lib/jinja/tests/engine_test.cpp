/*
 * Renders small templates through complete environments and compares the text that comes out, or
 * the kind, message and line of the error. Many tests keep a table of cases and run it in one
 * loop, adding the source to the failure message so that a failing row can be found. Tests with
 * nothing to register share one strict environment, while those that add filters, globals,
 * templates or settings build their own. The last two render one compiled template from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lib/jinja/environment.h"

namespace jinja {
namespace {

// Expected texts depend on these values: `twice(n)` gives 14 and `n` beside `items|length` prints
// `7/3`. Changing them means changing those rows.
Map context() { return Map({{Value("n"), Value(7)}, {Value("items"), Value(List{1, 2, 3})}}); }

// The fixed name `t.sql` is what the error tests expect to find as the template name of the outer
// render.
Result<std::string> render(const Environment& env, const std::string& source, Value ctx = Value(context())) {
    return env.render_string("t.sql", source, ctx);
}

// Built on first use and shared by the tests that follow, with default settings, under which an
// undefined value fails. Register nothing in it: the result of other tests would then depend on
// the order they run in.
Environment& strict_env() {
    static Environment env;
    return env;
}

// Renders each source under both modes. Printing, attribute chains, conditions and loops over a
// missing name yield nothing in the chainable mode and fail in the strict one. Asking `is
// defined`, `is none` or `is string`, or applying `default`, works in both.
TEST(Engine, UndefinedFollowsTheMode) {
    Settings lenient;
    lenient.undefined = Undefined::chainable;
    Environment chainable(lenient);
    struct Case {
        const char* source;
        const char* lenient;  // null: fails
        bool strict_fails;
    } cases[] = {
        {"[{{ missing }}]", "[]", true},
        {"[{{ missing.a.b }}]", "[]", true},
        {"{% if missing %}y{% else %}n{% endif %}", "n", true},
        {"{% for x in missing %}x{% endfor %}.", ".", true},
        {"[{{ items.nope }}]", "[]", true},
        {"{{ missing is defined }}{{ missing|default('d') }}", "falsed", false},
        {"{% if missing is none or items.nope is string %}y{% else %}n{% endif %}", "n", false},
    };
    for (const auto& c : cases) {
        auto l = render(chainable, c.source);
        // An assertion and not an expectation, because `*l` below may be read only when there is a
        // value. The streamed `l.error()` is evaluated only when the assertion fails.
        ASSERT_TRUE(l.has_value()) << c.source << ": " << l.error().text();
        EXPECT_EQ(*l, c.lenient) << c.source;
        auto s = render(strict_env(), c.source);
        EXPECT_EQ(!s.has_value(), c.strict_fails) << c.source;
        // A strict failure must also be of the right kind, so that a syntax error in a row cannot
        // pass for an undefined value.
        if (!s) {
            EXPECT_EQ(s.error().kind, ErrorKind::undefined_value) << c.source;
        }
    }
}

TEST(Engine, ErrorsCarryTemplateAndLine) {
    // The `if` block is left open, so this fails while compiling; the error must still carry the
    // template's name.
    auto syntax = render(strict_env(), "a\nb\n{% if x %}\n");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().kind, ErrorKind::syntax_error);
    EXPECT_EQ(syntax.error().template_name, "t.sql");
    auto bad_expr = render(strict_env(), "line1\n{{ 1 +\n}}");
    ASSERT_FALSE(bad_expr);
    EXPECT_EQ(bad_expr.error().line, 3u);
    auto runtime = render(strict_env(), "x\n\n{{ n }}{{ missing }}");
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().line, 3u);
    // `message()` is the bare sentence, without the template name or line.
    EXPECT_EQ(runtime.error().message(), "'missing' is undefined");
}

TEST(Engine, SyntaxErrorsShowTheTokenAndCountTheLinesOfStrings) {
    struct Case {
        const char* source;
        const char* detail;
        std::uint32_t line;
    } cases[] = {
        {"{{ 1 1_000 }}", "expected end of print statement, got '1000'", 1},
        {"{{ 1 2.5E+3 }}", "expected end of print statement, got '2.5e3'", 1},
        {"{{ f(1 2) }}", "expected ',', got '2'", 1},
        {"{{ a !b }}", "unexpected char '!'", 1},
        {"{{ 'a\nb' }}\n{{ x y }}", "expected end of print statement, got 'y'", 3},
        {"{{ 'a\\\nb\\t' }}\n{{ x y }}", "expected end of print statement, got 'y'", 3},
    };
    for (const auto& c : cases) {
        auto r = render(strict_env(), c.source);
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.error().detail, c.detail) << c.source;
        EXPECT_EQ(r.error().line, c.line) << c.source;
    }
}

// The tags offered depend on how far the block has got: an `if` accepts `elif` and `else` until
// its `else` has been seen, and from then on only `endif`. A `for` loses `else` in the same way.
TEST(Engine, AnUnclosedBlockNamesTheTagsThatWouldContinueOrCloseIt) {
    struct Case {
        const char* source;
        const char* detail;
    } cases[] = {
        {"{% if a %}x", "the 'if' block is not closed, expected 'endif', 'elif' or 'else'"},
        {"{% if a %}{% elif b %}x", "the 'if' block is not closed, expected 'endif', 'elif' or 'else'"},
        {"{% if a %}{% else %}x", "the 'if' block is not closed, expected 'endif'"},
        {"{% for x in items %}", "the 'for' block is not closed, expected 'endfor' or 'else'"},
        {"{% for x in items %}{% else %}", "the 'for' block is not closed, expected 'endfor'"},
        {"{% macro m() %}", "the 'macro' block is not closed, expected 'endmacro'"},
        {"{% macro m() %}{% endmacro %}{% call m() %}", "the 'call' block is not closed, expected 'endcall'"},
        {"{% filter upper %}", "the 'filter' block is not closed, expected 'endfilter'"},
        {"{% set x %}", "the 'set' block is not closed, expected 'endset'"},
        {"{% with %}", "the 'with' block is not closed, expected 'endwith'"},
        // The innermost open block is the one named.
        {"{% for x in items %}{% if x %}{% endif %}{% with %}{% endwith %}",
         "the 'for' block is not closed, expected 'endfor' or 'else'"},
        {"{% if a %}\n{% for x in items %}\n", "the 'for' block is not closed, expected 'endfor' or 'else'"},
    };
    for (const auto& c : cases) {
        auto r = render(strict_env(), c.source);
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.error().kind, ErrorKind::syntax_error) << c.source;
        // The rows hold only the part that differs; the prefix shared by all of them is added
        // here.
        EXPECT_EQ(r.error().detail, std::string("unexpected end of template: ") + c.detail) << c.source;
    }
}

// A plain-kind object with one attribute and one method, and an error attribute.
struct Day final : Object {
    ObjectKind repr() const override { return ObjectKind::plain; }
    // An empty optional means that there is no such attribute. That differs from `broken`, whose
    // attribute exists and holds an error value: `{% set b = day.broken %}` succeeds and only
    // printing it fails.
    std::optional<Value> get_value_by_name(std::string_view name) const override {
        if (name == "year") return Value(2024);
        if (name == "broken")
            return Value::error(Error{ErrorKind::invalid_operation, "no such field here", {}, 0, nullptr});
        // A new object at each read, so `day == day.self` being true cannot come from comparing
        // addresses.
        if (name == "self") return Value(std::shared_ptr<const Object>(std::make_shared<Day>()));
        return std::nullopt;
    }
    Result<Value> call_method(State&, std::string_view name, Arguments& args) const override {
        // This kind tells the engine that the object has no such method. The engine then words its
        // own message, as the `day.nope()` row expects.
        if (name != "add") return fail(ErrorKind::unknown_method);
        // `take` has to come before the check: it marks `days` as used, and the check reports
        // whatever keyword is left. So `add(days=3)` gives 3, while `add(weeks=1)` fails naming
        // `weeks`.
        auto days = args.take("days");
        if (auto r = args.check_keywords_used(); !r) return std::unexpected(r.error());
        return Value(days ? days->as_integer() : Int(0));
    }
    void debug_text(std::string& out) const override { out += "2024-01-31"; }
};

// Covers attributes, methods, printing, equality and iteration of a host object. An attribute that
// is not callable gives a different message when called (`day.year()`) from a name that does not
// exist at all (`day.nope()`).
TEST(Engine, HostObjectsAnswerThroughTheProtocol) {
    Environment env;
    env.add_global("day", Value(std::shared_ptr<const Object>(std::make_shared<Day>())));
    // Replaces the message for `append` on lists. Every other name is answered with the
    // unknown-method kind, which leaves the engine's standard wording in place for `day.nope()`.
    // Methods the engine has, such as `keys` and `startswith`, still work.
    env.set_unknown_method(
        [](State&, const Value& receiver, std::string_view name, Arguments&) -> Result<Value> {
            if (name == "append" && (receiver.is_list() || receiver.kind_name() == "sequence"))
                return fail(ErrorKind::invalid_operation, "`append()` needs a list made with `list()`");
            return fail(ErrorKind::unknown_method);
        });
    struct Case {
        const char* source;
        // One column serves both outcomes; `ok` says whether it is compared with the output or
        // with the error's message.
        const char* expected;  // or the error message
        bool ok;
    } cases[] = {
        {"{{ day }} {{ day.year }} {{ day.add(days=3) }} {{ day == day.self }}", "2024-01-31 2024 3 true",
         true},
        {"{% set b = day.broken %}stored", "stored", true},
        {"{{ day.broken }}", "no such field here", false},
        {"{{ day.add(weeks=1) }}", "unknown keyword argument 'weeks'", false},
        {"{{ day.self() }}", "object is not callable", false},
        {"{{ day.year() }}", "value of type number is not callable", false},
        {"{{ day.nope() }}", "plain object has no method named nope", false},
        {"{{ [].append(1) }}", "`append()` needs a list made with `list()`", false},
        {"{{ {}.keys()|list }} {{ 'ab'.startswith('a') }}", "[] true", true},
        {"{% for x in day %}{% endfor %}", "plain object is not iterable", false},
    };
    for (const auto& c : cases) {
        auto r = render(env, c.source);
        ASSERT_EQ(r.has_value(), c.ok) << c.source << (r ? "" : ": " + r.error().text());
        EXPECT_EQ(r ? *r : r.error().message(), c.expected) << c.source;
    }
}

TEST(Engine, HostFunctionsRenderNestedTemplatesAndKeepTheirErrors) {
    Environment env;
    ASSERT_TRUE(
        env.add_template("lib", "{% macro hello(who, punct='!') %}hi {{ who }}{{ punct }}{% endmacro %}"));
    // Compiles its argument as a template named `inner.sql` and renders it inside the running
    // render, with no context. Both failures are returned as they came, which lets the caller's
    // error keep the inner one beneath it.
    env.add_function("ref", [](State& state, Arguments& args) -> Result<Value> {
        std::string source = args[0].as_string();
        auto t = state.environment().compile("inner.sql", source);
        if (!t) return std::unexpected(t.error());
        auto out = state.render(**t, Value());
        if (!out) return std::unexpected(out.error());
        return Value(*out);
    });
    // The inner template imports `lib` by name, so it must see the templates of the outer
    // environment. `punct` is not given and takes its default `!`.
    auto ok = render(env, "{{ ref('{% from \"lib\" import hello %}{{ hello(\"x\") }}') }}");
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(*ok, "hi x!");

    auto failed = render(env, "a\n{{ ref('\\n\\n{{ nope }}') }}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().template_name, "t.sql");
    EXPECT_EQ(failed.error().line, 2u);
    const Error& inner = failed.error().innermost();
    EXPECT_EQ(inner.template_name, "inner.sql");
    EXPECT_EQ(inner.line, 3u);
    EXPECT_EQ(inner.kind, ErrorKind::undefined_value);

    // Macros of a module, called from C++ with positional and keyword arguments.
    auto module = env.module("lib");
    ASSERT_TRUE(module);
    auto macro = module->as_object()->get_value_by_name("hello");
    ASSERT_TRUE(macro && macro->is_callable());
    // `who` is filled by position and `punct` by keyword, which replaces the default `!` and gives
    // `hi y?`.
    auto out = env.call(*macro, Arguments({Value("y")}, {{"punct", Value("?")}}));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->as_string(), "hi y?");
    // A module answers an unknown name with an undefined value and not with an empty optional; the
    // `->` on the result depends on that.
    EXPECT_TRUE(module->as_object()->get_value_by_name("nope")->is_undefined());
}

// The same source is rendered in two environments, one of which replaces a built-in filter, test
// and global. The other must give the built-in answers, which shows that registrations do not leak
// between environments.
TEST(Engine, OwnRegistrationsHideTheBuiltinsOnlyInTheirEnvironment) {
    Environment own;
    // A filter receives the filtered value as its first argument, so `'a'|upper` arrives as
    // `args[0]` and becomes `[a]`.
    own.add_filter("upper", [](State&, Arguments& args) -> Result<Value> {
        return Value("[" + args[0].as_string() + "]");
    });
    own.add_test("even", [](State&, Arguments&) -> Result<Value> { return Value(true); });
    // Replaces the built-in function with a string, which `range is string` then reveals: true
    // here and false in the other environment.
    own.add_global("range", Value("not a function"));
    own.add_function(
        "twice", [](State&, Arguments& args) -> Result<Value> { return Value(args[0].as_integer() * 2); });
    // `lower` and `is filter` are replaced in neither environment, so their parts of the output
    // are the same in both.
    const std::string source =
        "{{ 'a'|upper }} {{ 3 is even }} {{ range is string }} {{ 'b'|lower }} {{ 'upper' is filter }}";
    auto mine = render(own, source);
    ASSERT_TRUE(mine) << mine.error().text();
    EXPECT_EQ(*mine, "[a] true true b true");
    auto called = render(own, "{{ twice(n) }}");
    ASSERT_TRUE(called) << called.error().text();
    EXPECT_EQ(*called, "14");

    Environment other;
    auto theirs = render(other, source);
    ASSERT_TRUE(theirs) << theirs.error().text();
    EXPECT_EQ(*theirs, "A false false b true");
    auto missing = render(other, "{{ twice(n) }}");
    ASSERT_FALSE(missing);
    // A function that was never registered is an undefined name, so calling it gives the undefined
    // kind.
    EXPECT_EQ(missing.error().kind, ErrorKind::undefined_value);
}

// Checks the lookup order of a layered environment: its own names first, then those of its base,
// then the built-ins.
TEST(Engine, AnEnvironmentOverABaseFindsWhatItLacksThereAndHidesWhatItHas) {
    auto base = std::make_shared<Environment>();
    base->add_filter("upper", [](State&, Arguments& args) -> Result<Value> {
        return Value("[" + args[0].as_string() + "]");
    });
    base->add_test("even", [](State&, Arguments&) -> Result<Value> { return Value(true); });
    base->add_global("name", Value("base"));
    base->add_global("kind", Value("shared"));
    ASSERT_TRUE(base->add_template("lib", "{% macro who() %}{{ name }}{% endmacro %}"));
    // Answers method calls on integers only. `n` is 7 in the default context, so `n.anything()`
    // rendered in the layer gives `method anything`, which shows that the hook is inherited too.
    base->set_unknown_method(
        [](State&, const Value& receiver, std::string_view name, Arguments&) -> Result<Value> {
            if (!receiver.is_integer()) return fail(ErrorKind::unknown_method);
            return Value("method " + std::string(name));
        });

    // The layer registers only `name`. All else that the source uses must come from the base or
    // the built-ins.
    Environment over(Settings{}, base);
    over.add_global("name", Value("over"));
    // Names from the base, the base's filter and test over the built-ins, a built-in neither
    // registered, the layer's own name over the base's, and a base template whose macro reads
    // the names of the environment it renders in.
    auto out = render(over,
                      "{{ kind }} {{ 'a'|upper }} {{ 3 is even }} {{ 'B'|lower }} {{ name }} "
                      "{% import 'lib' as l with context %}{{ l.who() }} {{ n.anything() }}");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, "shared [a] true b over over method anything");

    // The base itself is left as it was built.
    auto plain = render(*base, "{{ name }}");
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(*plain, "base");
}

// One compiled library is added to two environments with different globals. Its macro and its
// top-level `set` must give each environment's own values, so nothing of a render may stay in the
// compiled template.
TEST(Engine, ATemplateCompiledOnceServesManyEnvironments) {
    Environment first;
    // Compiled before `name` and `version` exist in any environment, which works because names are
    // looked up at render time. `tag` is computed on import, giving `v1` in one and `v2` in the
    // other.
    auto lib = first.compile("lib", "{% macro who() %}{{ name }}{% endmacro %}{% set tag = 'v' ~ version %}");
    ASSERT_TRUE(lib) << lib.error().text();
    first.add_template("lib", *lib);
    first.add_global("name", Value("first"));
    first.add_global("version", Value(1));
    Environment second;
    second.add_template("lib", *lib);
    second.add_global("name", Value("second"));
    second.add_global("version", Value(2));
    // Imported with the context, the macro reads the names of the environment it renders in.
    const std::string source = "{% import 'lib' as l with context %}{{ l.who() }} {{ l.tag }}";
    auto a = render(first, source);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(*a, "first v1");
    auto b = render(second, source);
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(*b, "second v2");
}

// A custom escape mode chosen by name, and a formatter that acts on it. Template names may contain
// a NUL byte, and the callback must receive the whole name.
TEST(Engine, FormatterAndAutoEscapeSeeEveryOutput) {
    Settings settings;
    // The suffix is three bytes, beginning with NUL, so the view needs its length spelled out:
    // built from the literal alone it would be empty. The size check keeps `substr` from starting
    // before the beginning of a short name.
    settings.auto_escape = [](std::string_view name) {
        return name.size() >= 3 && name.substr(name.size() - 3) == std::string_view("\0md", 3) ? "markdown"
                                                                                               : "";
    };
    settings.formatter = [](std::string& out, State& state, const Value& v) -> Result<void> {
        // Modes that the formatter does not handle go to the engine's own writer.
        if (state.escape_mode() != "markdown") return write_default(out, state, v);
        auto text = to_text(v);
        if (!text) return std::unexpected(text.error());
        // Text marked safe is written as it is, so `'x_y'|safe` keeps its underscore while
        // `'a_b*c'` becomes `a\_b\*c`.
        if (v.is_safe()) {
            out += *text;
            return {};
        }
        for (char c : *text) {
            if (std::string_view("*[\\]_`").find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
        return {};
    };
    Environment env(settings);
    // The length 7 counts the NUL and the two letters after it. Without it the string would end at
    // `m.md`, and the markdown mode would not be chosen.
    std::string md_name("m.md\0md", 7);
    auto md = env.render_string(md_name, "{{ 'a_b*c' }} {{ 'x_y'|safe }}", Value());
    ASSERT_TRUE(md);
    EXPECT_EQ(*md, "a\\_b\\*c x_y");
    // The callback gives no mode for this name, so `<b>` stays unescaped: the `.html` ending means
    // nothing once a callback decides.
    auto plain = env.render_string("m.html", "{{ 'a_b*c' }} {{ '<b>' }}", Value());
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "a_b*c <b>");
}

// Escaping inside a macro follows the template that defines it, and the result is marked safe only
// if that template escapes. The `lib.txt` macro returns plain `<b>&</b>`, which the `.html` page
// escapes whole; the `lib.html` macro escapes `&` itself and is printed as it is. The calls are
// printed, nested, captured by `set` and made through `caller`, so that no way of writing the
// output escapes twice or not at all.
TEST(Engine, PrintedMacroCallsAndFiltersKeepTheirEscapingAndFormatting) {
    Settings settings;
    settings.auto_escape = [](std::string_view name) { return name.ends_with(".html") ? "html" : ""; };
    Environment env(settings);
    const std::string lib = "{% macro b(x) %}<b>{{ x }}</b>{% endmacro %}";
    ASSERT_TRUE(env.add_template("lib.txt", lib));
    // The same source under two names, so that the escape mode is the only difference between the
    // two libraries.
    ASSERT_TRUE(env.add_template("lib.html", lib));
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    } cases[] = {
        {"p.html", "{% import 'lib.txt' as t %}{{ t.b('&') }}", "&lt;b&gt;&amp;&lt;/b&gt;"},
        {"p.html", "{% import 'lib.html' as h %}{{ h.b('&') }}", "<b>&amp;</b>"},
        {"p.txt", "{% from 'lib.html' import b %}{{ b('&') }}", "<b>&amp;</b>"},
        {"p.txt",
         "{% macro m(x) %}[{{ x }}]{% endmacro %}{{ m(m(1)) }}{% set s %}{{ m(2) }}{% endset %}{{ s ~ s }}",
         "[[1]][2][2]"},
        {"p.txt", "{% macro m() %}({{ caller() }}){% endmacro %}{% call m() %}c{% endcall %}", "(c)"},
        {"p.html", "{{ '<a>'|upper }}{{ 'x'|replace('x', '&') }}{{ 'x'|replace('x', '&')|safe }}",
         "&lt;A&gt;&amp;&"},
        {"p.txt", "{{ '<a>'|upper }}{{ 'x'|replace('x', '&') }}", "<A>&"},
    };
    for (const auto& c : cases) {
        auto out = env.render_string(c.name, c.source, Value());
        ASSERT_TRUE(out) << c.source << ": " << out.error().text();
        EXPECT_EQ(*out, c.expected) << c.source;
    }

    // With a formatter that puts each value in angle brackets, the macro's body gives `a<1>`. The
    // printed call is then formatted as one value, giving `<a<1>>`, and the filter's result gives
    // `<B>`. A shortcut that writes straight to the output would lose the outer brackets.
    Settings formatted;
    formatted.formatter = [](std::string& out, State&, const Value& v) -> Result<void> {
        auto text = to_text(v);
        if (!text) return std::unexpected(text.error());
        out += "<" + *text + ">";
        return {};
    };
    Environment with_formatter(formatted);
    auto out = with_formatter.render_string(
        "f", "{% macro m() %}a{{ 1 }}{% endmacro %}{{ m() }}{{ 'b'|upper }}", Value());
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, "<a<1>><B>");
}

TEST(Engine, FiltersGiveTheSameTextPrintedAsStoredFirst) {
    // `{{ x|f }}` writes some filters straight into the output; `{% set v = x|f %}` makes the value.
    struct Case {
        // Some rows depend on fine points. Width counts the sign, so `%05d` of -7 is `-0007`. The
        // default rounding takes halves to the even neighbour, so 2.5 gives 2.0 and -1.25 to one
        // place gives -1.2. `default` replaces an empty string only when its boolean argument is
        // true.
        const char* expression;
        const char* expected;
    } cases[] = {
        {R"("%4d|%-6s|%.2f|%x"|format(7, "ab", 2.5, 255))", "   7|ab    |2.50|ff"},
        {R"("%s/%s"|format(n, items|length))", "7/3"},
        {R"("%(a)s-%(b)03d"|format(a="x", b=7))", "x-007"},
        {R"("%5.1f%%"|format(12.345))", " 12.3%"},
        {R"("%+d|% d|%-5d"|format(7, 7, -7))", "+7| 7|-7   "},
        {R"("%05d|%5d|%d"|format(-7, 7, 2**70))", "-0007|    7|1180591620717411303424"},
        {R"("%d|%i"|format(-2.7, 1))", "-2|1"},
        {R"("{:>6}|{:<4d}|{:^7}|{:+}".format(42, -3, 5, 0))", "    42|-3  |   5   |+0"},
        {R"(missing|default ~ '|' ~ missing|default(default_value="k"))", "|k"},
        {R"(""|default("e", true) ~ '|' ~ ""|default(boolean=true) ~ '|' ~ 0|default("z", boolean=true))",
         "e||z"},
        {R"(n|default("z"))", "7"},
        {R"(2.55|round(1, "floor") ~ '|' ~ 2.51|round(method="ceil") ~ '|' ~ 2.5|round)", "2.5|3.0|2.0"},
        {R"(7|round(0, "common") ~ '|' ~ -1.25|round(1))", "7|-1.2"},
        // Integer keys sort by value and keep the order of equal ones, reversed or not.
        {R"(rows|sort(attribute="k")|map(attribute="n")|join ~ '|' ~ rows|sort(attribute="k", reverse=true)|map(attribute="n")|join)",
         "dbac|acbd"},
        {R"([3, 1.5, 2, -1]|sort|join(",") ~ '|' ~ [2**70, 5, -2**65]|sort|join(","))",
         "-1,1.5,2,3|-36893488147419103232,5,1180591620717411303424"},
    };
    for (const auto& c : cases) {
        // Sorted by `k` the rows are d (-2), b (1), then a and c (both 3), which gives `dbac`.
        // Reversed they are `acbd`: a still comes before c, so reversing must not swap equal keys.
        const std::string rows =
            R"({% set rows = [{"k": 3, "n": "a"}, {"k": 1, "n": "b"}, {"k": 3, "n": "c"}, {"k": -2, "n": "d"}] %})";
        // The printed form and the stored form of the same expression; both must give the same
        // text.
        for (const std::string& source :
             {rows + "{{ " + c.expression + " }}", rows + "{% set v = " + c.expression + " %}{{ v }}"}) {
            auto out = render(strict_env(), source);
            ASSERT_TRUE(out) << source << ": " << out.error().text();
            EXPECT_EQ(*out, c.expected) << source;
        }
    }
    // These are tried in the printed form only. Too many and too few arguments have separate
    // messages, and an undefined argument is reported under its own name.
    struct Failing {
        const char* source;
        const char* detail;
    } failing[] = {
        {R"({{ "%s"|format(1, 2) }})", "not all arguments converted during string formatting"},
        {R"({{ "%s %s"|format(1) }})", "not enough arguments for format string"},
        {R"({{ "%s"|format(missing) }})", "'missing' is undefined"},
        {R"({{ 1|round(method="x") }})", "method must be common, ceil or floor"},
    };
    for (const auto& f : failing) {
        auto out = render(strict_env(), f.source);
        ASSERT_FALSE(out) << f.source;
        EXPECT_EQ(out.error().detail, f.detail) << f.source;
    }
}

// Uses comparisons both as conditions and as values. For 0 the chain stops at `1 < 0`; 2 satisfies
// both halves; 5 passes the first half, fails `5 < 4` and is caught by the `elif`. The tail prints
// `false`, `true` and `[true]`.
TEST(Engine, ChainedComparisonsDecideConditionsAsTheyEvaluate) {
    auto out = render(strict_env(),
                      "{% for x in [0, 2, 5] %}{% if 1 < x < 4 %}in{% elif x == 5 and not x < 3 %}five"
                      "{% else %}out{% endif %};{% endfor %}{{ 1 < 2 < 0 }}{{ 1 < 2 }}{{ [1 < 2 < 3] }}");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, "out;in;five;falsetrue[true]");
    // An undefined operand must raise, and not merely make the condition false.
    auto undefined = render(strict_env(), "{% if 1 < missing < 3 %}x{% endif %}");
    ASSERT_FALSE(undefined);
    EXPECT_EQ(undefined.error().kind, ErrorKind::undefined_value);
}

// Updates of the form `ns.n = ns.n + x`. In the first row `n` sums to 6, `t` goes from 0.5 down by
// 0.25, 0.5 and 0.75 to -1.0, and `s` grows to `a123`. In the second, reading `ns.n` after the
// call would give 105 in place of 6.
TEST(Engine, ANamespaceAttributeAddedToKeepsTheStepsOfItsExpression) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {R"({% set ns = namespace(n=0, t=0.5, s="a") %}{% for x in [1, 2, 3] -%}
            {% set ns.n = ns.n + x %}{% set ns.t = ns.t - x / 4 %}{% set ns.s = ns.s + x|string %}
            {%- endfor %}{{ ns.n }} {{ ns.t }} {{ ns.s }})",
         "6 -1.0 a123"},
        // `ns.n` is read before the call changes it.
        {R"({% set ns = namespace(n=1) %}{% macro bump() %}{% set ns.n = 100 %}5{% endmacro -%}
            {% set ns.n = ns.n + bump()|int %}{{ ns.n }})",
         "6"},
    };
    for (const auto& c : cases) {
        auto out = render(strict_env(), c.source);
        ASSERT_TRUE(out) << c.source << ": " << out.error().text();
        EXPECT_EQ(*out, c.expected) << c.source;
    }
    struct Failing {
        const char* source;
        ErrorKind kind;
        // Null where only the kind of the error is checked.
        const char* detail;
    } failing[] = {
        {"{% set ns = namespace() %}{% set ns.n = ns.n + 1 %}", ErrorKind::undefined_value, nullptr},
        {"{% set ns = namespace(n=1) %}{% set ns.n = ns.n + missing %}", ErrorKind::undefined_value,
         "'missing' is undefined"},
        {"{% set ns = namespace(n=1) %}{% set ns.n = ns.n + 'x' %}", ErrorKind::invalid_operation,
         "unsupported operand type(s) for +: 'number' and 'string'"},
        {"{% set d = {'n': 1} %}{% set d.n = d.n + 1 %}", ErrorKind::invalid_operation,
         "cannot assign attribute on non-namespace object"},
    };
    // The failing steps are, in order: reading an attribute not yet set, an undefined right
    // operand, operands of different types, and assigning to an attribute of a plain map.
    for (const auto& f : failing) {
        auto out = render(strict_env(), f.source);
        ASSERT_FALSE(out) << f.source;
        EXPECT_EQ(out.error().kind, f.kind) << f.source;
        if (f.detail) {
            EXPECT_EQ(out.error().detail, f.detail) << f.source;
        }
    }
}

// The namespace refers to itself, so writing it without a guard would not end. The inner
// occurrence is shortened to `{...}`, while reads through the loop, as in `ns.x.x.a`, still reach
// the real attribute.
TEST(Engine, ANamespaceThatHoldsItselfIsWrittenOnce) {
    auto out = render(strict_env(),
                      "{% set ns = namespace(a=1) %}{% set ns.x = ns %}{{ ns }}|{{ [ns.x.a, ns.x.x.a] }}");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, R"(<Namespace {"a": 1, "x": <Namespace {...}>}>|[1, 1])");
}

TEST(Engine, AnAttributeReadFindsEachMapsOwnKeys) {
    // One node reads maps whose keys stand in other orders, or are missing, and namespaces.
    struct Case {
        // The same `r.a` and `r.b` meet rows of changing shape, so a position remembered from one
        // row must not be trusted for the next. The second row prints 2, 3, 9, 2 and 4 from
        // namespaces and maps in turn. In the third, `a` goes from 1 to 10, then 101, then 1012.
        const char* source;
        const char* expected;
    } cases[] = {
        {R"({% for r in [{"a": 1, "b": 2}, {"b": 3, "a": 4}, {"b": 5}, {"c": 1, "a": 6}, {"a": 7, "b": 8}] -%}
            {{ r.a|default("-") }}{{ r.b|default("-") }};{% endfor %})",
         "12;43;-5;6-;78;"},
        {R"({% set ns = namespace(b=1, a=2) %}{% set other = namespace(a=9) -%}
            {% for x in [ns, {"a": 3}, other, ns, {"b": 0, "a": 4}] %}{{ x.a }}{% endfor %})",
         "23924"},
        {R"({% set ns = namespace(a=1) %}{% for i in range(3) %}{% set ns.a = ns.a * 10 + i %}{% endfor %}{{ ns.a }})",
         "1012"},
    };
    for (const auto& c : cases) {
        auto out = render(strict_env(), c.source);
        ASSERT_TRUE(out) << c.source << ": " << out.error().text();
        EXPECT_EQ(*out, c.expected) << c.source;
    }
    // The first row has `a` and the second does not: a successful read before it must not hide the
    // missing key.
    auto missing = render(strict_env(), R"({% for r in [{"a": 1}, {"b": 2}] %}{{ r.a }}{% endfor %})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::undefined_value);
}

// With the setting on, the text comes back byte for byte, CRLF included. By default one final line
// end is dropped.
TEST(Engine, TrailingNewlineAndBytesAreKeptAsAsked) {
    Settings keep;
    keep.keep_trailing_newline = true;
    Environment keeping(keep);
    EXPECT_EQ(*render(keeping, "a\r\nb\r\n"), "a\r\nb\r\n");
    // LF, CRLF and a lone CR each count as one line end.
    for (const char* s : {"x\n", "x\r\n", "x\r"}) EXPECT_EQ(*render(strict_env(), s), "x") << s;
    // Only one line end is dropped, so the first of the two stays.
    EXPECT_EQ(*render(strict_env(), "x\n\n"), "x\n");
}

// `s` is the euro sign, a stray byte and `a`: three characters in five bytes. In `cut` the two
// bytes of the broken sign count separately, which again makes three. The literals are split
// before `a` because it is a hex digit and would otherwise become part of the escape.
TEST(Engine, EachByteThatStartsNoCharacterCountsAsOne) {
    // The euro sign and a lone continuation byte; the euro sign cut after two bytes.
    Map ctx({{Value("s"), Value(std::string("\xE2\x82\xAC\x80"
                                            "a"))},
             {Value("cut"), Value(std::string("\xE2\x82"
                                              "a"))}});
    // Length, reversal, indexing and `find` must all count alike: in `cut` the letter `a` stands
    // at index 2 for both `cut[2]` and `find`.
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"{{ s|length }} {{ cut|length }}", "3 3"},
        {"{{ cut|reverse|length }} {{ cut[2] }}", "3 a"},
        {"{{ cut.find('a') }}", "2"},
    };
    for (const auto& c : cases) {
        auto out = render(strict_env(), c.source, Value(ctx));
        ASSERT_TRUE(out) << c.source << ": " << out.error().text();
        EXPECT_EQ(*out, c.expected) << c.source;
    }
}

// Each source would exhaust the stack, memory or time if it ran unchecked, or overflow a number;
// each must return an error of the stated kind. Nesting that is too deep is refused as a syntax
// error, while endless recursion of a macro is a limit reached during the render.
TEST(Engine, RunawayInputEndsInAnError) {
    Settings small;
    // Small limits let modest inputs cross them. Two nested loops of 100 stay below 1000 each but
    // make 10000 steps together, so steps are counted over the whole render. `'x' * 9000` fits the
    // output limit, and doubling it with `replace` does not.
    small.limits.max_iterations = 1000;
    small.limits.max_output = 10000;
    Environment env(small);
    struct Case {
        // Owned strings, because several sources are put together when the test runs.
        std::string source;
        ErrorKind kind;
    } cases[] = {
        {"{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}", ErrorKind::syntax_error},
        {"{{ " + std::string(3000, '-') + "1 }}", ErrorKind::syntax_error},
        {std::string(2000, '['), ErrorKind::syntax_error},
        {"{% macro f() %}{{ f() }}{% endmacro %}{{ f() }}", ErrorKind::limit_exceeded},
        {"{% for i in range(100) %}{% for j in range(100) %}{% endfor %}{% endfor %}",
         ErrorKind::limit_exceeded},
        {"{{ 'x' * 100000 }}", ErrorKind::limit_exceeded},
        {"{{ ('x' * 9000)|replace('x', 'yy') }}", ErrorKind::limit_exceeded},
        {"{{ range(10000000000) }}", ErrorKind::limit_exceeded},
        {"{{ 2 ** 200 }}", ErrorKind::invalid_operation},
        {"{{ 1 // 0 }}", ErrorKind::invalid_operation},
        {"{{ (-170141183460469231731687303715884105727 - 1)|abs }}", ErrorKind::invalid_operation},
        {"{{ '%.1000000000f'|format(1.5) }}", ErrorKind::limit_exceeded},
        {"{{ '%1000000000d' % 1 }}", ErrorKind::limit_exceeded},
        {"{{ '%*d' % (1000000000, 1) }}", ErrorKind::limit_exceeded},
        {"{{ '{:1000000000}'.format(1) }}", ErrorKind::limit_exceeded},
        {"{{ '{:.1000000000f}'.format(1.5) }}", ErrorKind::limit_exceeded},
        {"{{ ([1] * 1001)|length }}", ErrorKind::limit_exceeded},
        {"{{ '\\t'.expandtabs(18446744073709551616) }}", ErrorKind::limit_exceeded},
        {"{{ ('\\t' * 2000).expandtabs(8) }}", ErrorKind::limit_exceeded},
        {"{{ 'x'.rjust(1000000000) }}", ErrorKind::limit_exceeded},
    };
    std::string deep_if;
    for (int i = 0; i < 500; ++i) deep_if += "{% if true %}";
    // Takes the place of the third row's source and keeps its expected kind: 500 nested `if`
    // blocks must end in a syntax error too.
    cases[2].source = deep_if;
    for (const auto& c : cases) {
        auto r = render(env, c.source);
        // Sources run to thousands of characters, so the message shows only the first 60.
        ASSERT_FALSE(r) << c.source.substr(0, 60);
        EXPECT_EQ(r.error().kind, c.kind) << c.source.substr(0, 60) << ": " << r.error().text();
    }
}

// One environment and one compiled template serve all threads without a lock, including an import
// and a macro call in every render.
TEST(Engine, CompiledTemplatesRenderFromManyThreads) {
    Environment env;
    ASSERT_TRUE(env.add_template("m", "{% macro col(c) %}{{ c|upper }}{% endmacro %}"));
    auto t = env.compile("q",
                         "{% from 'm' import col %}select {% for c in cols %}{{ col(c) }}{{ ', ' if not "
                         "loop.last }}{% endfor %} from t");
    ASSERT_TRUE(t);
    Value ctx(Map({{Value("cols"), Value(List{"a", "b", "c"})}}));
    std::vector<std::jthread> threads;
    // Threads only count their successes, and the comparison is made once on the main thread. A
    // failed render or a wrong text leaves the total short.
    std::atomic<int> good = 0;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                auto r = env.render(**t, ctx);
                if (r && *r == "select A, B, C from t") ++good;
            }
        });
    }
    // Destroying a `jthread` joins it, so all threads have finished before the count is read, and
    // before the locals they capture by reference go away.
    threads.clear();
    // 8 threads of 200 renders each.
    EXPECT_EQ(good.load(), 1600);
}

// Threads read maps with different key orders through the same attribute nodes at the same time.
// Whatever a node remembers about one map's layout must not give another thread a wrong value.
TEST(Engine, RendersOnManyThreadsReadMapsOfOtherShapesThroughOneNode) {
    Environment env;
    auto t = env.compile("q", "{% for r in rows %}{{ r.b }}{{ r.a }}{% endfor %}");
    ASSERT_TRUE(t);
    // Keeps the entries in the order given, since the position of the keys is what differs between
    // the rows.
    auto row = [](std::vector<std::pair<const char*, int>> entries) {
        std::vector<Map::Entry> made;
        for (const auto& [k, v] : entries) made.emplace_back(Value(k), Value(v));
        return Value(Map(std::move(made)));
    };
    // The template prints `b` before `a`, so these rows give `21` and `43`. Those of `ba`, one of
    // which has an extra key in front, give `56` and `78`.
    Value ab(Map({{Value("rows"), Value(List{row({{"a", 1}, {"b", 2}}), row({{"a", 3}, {"b", 4}})})}}));
    Value ba(
        Map({{Value("rows"), Value(List{row({{"c", 0}, {"b", 5}, {"a", 6}}), row({{"b", 7}, {"a", 8}})})}}));
    std::vector<std::jthread> threads;
    std::atomic<int> good = 0;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 200; ++k) {
                // Neighbouring threads start on different data and each thread alternates, so the
                // shapes keep changing under the shared nodes.
                const bool first = (i + k) % 2 == 0;
                auto r = env.render(**t, first ? ab : ba);
                if (r && *r == (first ? "2143" : "5678")) ++good;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(good.load(), 1600);
}

}  // namespace
}  // namespace jinja
