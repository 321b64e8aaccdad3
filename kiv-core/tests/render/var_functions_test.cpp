/*
 * Checks how the text of a variable becomes a typed value and how `var()`, `env_var()` and
 * `raise_error()` behave in strict and lenient renders. parse_var_value() is tried on its own
 * first, then through `var()`, where override texts show the same conversion; environment texts
 * stay strings. Values are looked up in layers: overrides, then the vars of a schedule turn, then
 * variables, then the default in the call. The environment tests set variables of the whole
 * process and leave them set, so their names must not clash with those of other tests.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/variables/var_value.h"
#include "kiv-core/tests/render_fixture.h"

namespace kiv {
namespace {

using testing::march_15;
using testing::rendered;

// Comparing JSON dumps makes the type visible: the number dumps as `42`, a string of the same
// digits would dump with quotes.
TEST(ParseVarValue, TheTypeComesFromTheTextAlone) {
    struct Case {
        const char* text;
        const char* json;  // the value's JSON form
    };
    // 9223372036854775807 is the largest signed 64-bit integer; one more stays text instead of
    // turning into a rounded float, as does `1e999`, which overflows a double. A leading zero
    // keeps `007` and `01.5` as text. Quotes around a value force a string and are removed. Outer
    // blanks, Unicode ones included, are ignored for a number, but `  hello  ` keeps them because
    // it stays text. Broken YAML such as `[1, 2` also comes back unchanged.
    const Case cases[] = {
        {"", R"("")"},
        {"   ", R"("")"},
        {"~", "null"},
        {"NULL", "null"},
        {"nil", R"("nil")"},
        {"True", "true"},
        {"FALSE", "false"},
        {"tRUE", R"("tRUE")"},
        {"no", R"("no")"},
        {"42", "42"},
        {"+7", "7"},
        {"-3", "-3"},
        {"-0", "0"},
        {"007", R"("007")"},
        {"+", R"("+")"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", R"("9223372036854775808")"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"3.0", "3.0"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {".5", "0.5"},
        {"1e5", "100000.0"},
        {"2E-2", "0.02"},
        {"1.2.3", R"("1.2.3")"},
        {"01.5", R"("01.5")"},
        {"1e999", R"("1e999")"},
        {"+-1.5", R"("+-1.5")"},
        {"nan", R"("nan")"},
        {"inf", R"("inf")"},
        {"\"007\"", R"("007")"},
        {"'a b'", R"("a b")"},
        {"\"", R"("\"")"},
        {"[1, 2]", "[1,2]"},
        {"{a: 1}", R"({"a":1})"},
        {"[1, 2", R"("[1, 2")"},
        {"  hello  ", R"("  hello  ")"},
        {" 42 ", "42"},
        {"\u00a042\u2003", "42"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_var_value(c.text).dump(), c.json) << '"' << c.text << '"';
}

TEST(ParseVarValue, HostileYamlStaysText) {
    // Aliases that multiply, nesting past the bound and sheer size are refused, so the value
    // stays the text it was given.
    std::string laughs = "[";
    std::string previous = "x";
    laughs += "&a0 [x, x, x, x, x, x, x, x, x, x]";
    // a0 is a list of ten entries, and each later list holds ten aliases of the one before it.
    // Fully expanded, a1 would hold 100 entries and a11 10^12, from a text of very modest length.
    for (int i = 1; i < 12; ++i) {
        laughs += ", &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) laughs += (j ? ", *a" : "*a") + std::to_string(i - 1);
        laughs += "]";
    }
    laughs += "]";
    // The brackets balance, so this is well-formed YAML and only its depth of 200 speaks against
    // it.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // One flat entry of 2,097,152 characters: neither nesting nor aliases, only size.
    const std::string large = "[" + std::string(2u << 20, 'x') + "]";
    for (const std::string& text : {laughs, deep, large}) {
        const auto value = parse_var_value(text);
        ASSERT_TRUE(value.is_string()) << text.substr(0, 40);
        // Equal length shows that the text wasn't cut, and a failure prints two numbers instead of
        // megabytes.
        EXPECT_EQ(value.get<std::string>().size(), text.size());
    }
    // Aliases as such are allowed; a small one is replaced by the list it refers to.
    EXPECT_EQ(parse_var_value("[&a [1], *a]").dump(), "[[1],[1]]");
}

// Variables are JSON values already, while overrides are texts that still have to be converted:
// `False` becomes a boolean, `no` stays a string and `{a: [1, 'b']}` becomes an object.
Renderer renderer_with_vars(bool lenient) {
    RendererOptions options = testing::render_options(lenient);
    options.variables = nlohmann::ordered_json{{"n", "x"}, {"gone", nullptr}, {"list", {1, 2}}};
    // `n` is given twice and the later one wins, so `var('n') + 1` is 5 + 1 = 6; the variable `n`,
    // the text `x`, isn't reached.
    options.overrides = {{"n", "4"}, {"flag", "False"}, {"word", "no"}, {"obj", "{a: [1, 'b']}"}, {"n", "5"}};
    return testing::build_renderer(options);
}

TEST(VarFunctions, OverridesWinThenVariablesThenTheDefault) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"{{ var('n') + 1 }}", "6"},
        {"{{ var('flag') is false }}", "true"},
        {"{{ var('word') }}", "no"},
        {"{{ var('obj').a[1] }}", "b"},
        {"{{ var('gone', 1) is none }}", "true"},
        {"{{ var('list')|sum }}", "3"},
        {"{{ var('m', 3) }}", "3"},
        {"{{ var('m', none) }}", "error: q.sql:1: `var('m')` has no value and no default"},
        {"\n{{ var('m') }}", "error: q.sql:2: `var('m')` has no value and no default"},
        {"{{ var() }}", "error: q.sql:1: `var()` is missing an argument"},
        {"{{ var('a', 1, 2) }}", "error: q.sql:1: `var()` got too many arguments"},
    };
    const Renderer renderer = renderer_with_vars(false);
    // The Limited environment gets the same `n` conflict and must settle it the same way.
    const Limited limited(march_15(), nlohmann::ordered_json{{"n", "x"}}, {{"n", "5"}});
    for (const Case& c : cases) EXPECT_EQ(rendered(renderer, c.source), c.expected) << c.source;
    EXPECT_EQ(rendered(limited, "{{ var('n') + 1 }}"), "6");
}

// One Renderer rendering for several schedules in turn: each turn's name is `run.schedule` and its
// vars come after the --var overrides and before the Binding's; no turn gives the context back.
TEST(VarFunctions, AScheduleTurnStandsBetweenOverridesAndVariables) {
    RendererOptions options = testing::render_options(false);
    options.context.schedule = "given";
    options.variables = nlohmann::ordered_json{{"n", "x"}, {"region", "eu"}};
    options.overrides = {{"n", "4"}};
    const Renderer renderer = testing::build_renderer(options);
    // The four parts show the schedule name, a variable that is overridden, one that a turn can
    // replace, and one that only a turn supplies.
    const std::string source = "{{ run.schedule }} {{ var('n') }} {{ var('region') }} {{ var('only', '-') }}";
    EXPECT_EQ(rendered(renderer, source), "given 4 eu -");
    set_schedule_turn(
        renderer,
        ScheduleTurn{"nightly", std::make_shared<const nlohmann::ordered_json>(
                                    nlohmann::ordered_json{{"n", 1}, {"region", "jp"}, {"only", "here"}})});
    EXPECT_EQ(rendered(renderer, source), "nightly 4 jp here");
    // This turn brings no vars, so `region` falls back to `eu` and `only` to its default; nothing
    // of the nightly turn may remain.
    set_schedule_turn(renderer, ScheduleTurn{"weekly", std::make_shared<const nlohmann::ordered_json>(
                                                           nlohmann::ordered_json::object())});
    EXPECT_EQ(rendered(renderer, source), "weekly 4 eu -");
    set_schedule_turn(renderer, std::nullopt);
    EXPECT_EQ(rendered(renderer, source), "given 4 eu -");
}

TEST(VarFunctions, EnvVarGivesTheTextUnconverted) {
    ::setenv("KIV_TEST_PORT", "5432", 1);
    ::setenv("KIV_TEST_EMPTY", "", 1);
    ::setenv("KIV_TEST_BAD", "\xff", 1);
    ::unsetenv("KIV_TEST_UNSET");
    struct Case {
        const char* source;
        const char* expected;
    };
    // `5432` stays a string, unlike an override with that text. A variable set to the empty text
    // counts as set, so the default `d` isn't used. The single byte 0xFF isn't valid UTF-8, and
    // the default takes its place as if the variable were unset.
    const Case cases[] = {
        {"{{ env_var('KIV_TEST_PORT') is string }} {{ env_var('KIV_TEST_PORT') }}", "true 5432"},
        {"[{{ env_var('KIV_TEST_EMPTY', 'd') }}]", "[]"},
        {"{{ env_var('KIV_TEST_UNSET', 'd') }}", "d"},
        {"{{ env_var('KIV_TEST_BAD', 'd') }}", "d"},
        {"{{ env_var('KIV_TEST_UNSET') }}",
         "error: q.sql:1: `env_var('KIV_TEST_UNSET')`: environment variable `KIV_TEST_UNSET` is not set and "
         "no "
         "default is given"},
    };
    const Renderer renderer = testing::build_renderer(testing::render_options(false));
    for (const Case& c : cases) EXPECT_EQ(rendered(renderer, c.source), c.expected) << c.source;
}

TEST(VarFunctions, EnvVarValuesOfSecretNamesBecomeSecrets) {
    ::setenv("KIV_TEST_API_TOKEN", "tok-4711-abc", 1);
    ::setenv("KIV_TEST_REGION", "region-4711-abc", 1);
    // Both variables render in clear; the difference shows in mask_text() afterwards, which hides
    // the token's value and leaves the region's. The two values have the same shape, so it is the
    // variable's name that decides.
    const Renderer renderer = testing::build_renderer(testing::render_options(false));
    EXPECT_EQ(rendered(renderer, "{{ env_var('KIV_TEST_API_TOKEN') }}"), "tok-4711-abc");
    EXPECT_EQ(rendered(renderer, "{{ env_var('KIV_TEST_REGION') }}"), "region-4711-abc");
    EXPECT_EQ(mask_text("x tok-4711-abc y").str(), "x ***** y");
    EXPECT_EQ(mask_text("region-4711-abc").str(), "region-4711-abc");
}

TEST(VarFunctions, RaiseErrorFailsOrIsRecordedInTheParsePass) {
    // In the strict render the first call ends it with `a`. In the lenient one both calls yield no
    // text, so only `x` is left, and the recorded message is that of the first call.
    const std::string twice = "{{ raise_error('a') }}{{ raise_error('b') }}x";
    const Renderer strict = renderer_with_vars(false);
    const Renderer lenient = renderer_with_vars(true);
    EXPECT_EQ(rendered(strict, "\n" + twice), "error: q.sql:2: a");
    EXPECT_EQ(rendered(lenient, twice), "x");
    EXPECT_EQ(lenient.slots().raised_error->take(), "a");

    // The recorded message replaces a later failure's message, at the later failure's place;
    // a successful render drops it.
    EXPECT_EQ(rendered(lenient, "{{ raise_error('x') }}\n{{ 1 / 0 }}"), "error: q.sql:2: x");
    EXPECT_EQ(rendered(lenient, "{{ raise_error('x') }}ok"), "ok");
    // Neither the `x` that was raised and dropped nor any other letter x may appear, so this also
    // relies on the division error's own text having none.
    EXPECT_EQ(rendered(lenient, "{{ 1 / 0 }}").find("x"), std::string::npos);

    // A Limited environment fails at once. Its message has no `q.sql:1:` because this overload of
    // rendered() prints the innermost message alone.
    const Limited limited(march_15(), nlohmann::ordered_json::object(), {});
    EXPECT_EQ(rendered(limited, "{{ raise_error('stop') }}"), "error: stop");
}

}  // namespace
}  // namespace kiv
