#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/preflight/references.h"
#include "kiv-core/src/preflight/removed_names.h"
#include "kiv-core/src/preflight/template_syntax.h"
#include "kiv-core/src/preflight/template_tags.h"
#include "lib/regex/regex.h"

namespace kiv {
namespace {

// Tags are cut by hand; they must be the matches of the tag pattern.
TEST(PreflightScanners, TagsAreTheMatchesOfTheTagPattern) {
    const regex::Regex tag_pattern = regex::Regex::compile_fixed(R"((?s)\{\{.*?\}\}|\{%.*?%\})");
    const std::vector<std::string> texts = {
        "{{{ x }}",
        "{%}",
        "{% a }} %}",
        "{{ a %} }}",
        "{ {{x}}",
        "{{ a",
        "}}{{b}}",
        "{%%}{{}}",
        "{{}",
        "x{",
        "{% a\n %}{{ b }} {{ c",
        "{{ '}}' }}",
        "{%{{ %}}}",
    };
    for (const std::string& text : texts) {
        std::vector<std::pair<std::size_t, std::string>> expected, cut;
        tag_pattern.for_each_match(text, [&](const regex::Match& m) {
            expected.emplace_back(m.span(0)->begin, std::string(*m.group(0)));
        });
        for_each_tag(text, [&](std::string_view tag, std::size_t offset) { cut.emplace_back(offset, tag); });
        EXPECT_EQ(cut, expected) << text;
    }
}

struct VarCase {
    std::string text;
    std::vector<VarReference> expected;
};

TEST(PreflightScanners, VarReferences) {
    using enum VarFunction;
    const std::vector<VarCase> cases = {
        {"{{ var('a') }}", {{"a", var, 1, false}}},
        {"{{ var('a', 1) }}", {{"a", var, 1, true}}},
        {R"({{ env_var( "A" , 'x') }})", {{"A", env_var, 1, true}}},
        {R"({{ env_var("HOME") }})", {{"HOME", env_var, 1, false}}},
        {"{{var('a')|upper}}", {{"a", var, 1, false}}},
        // Quotes need not pair up; a name may hold spaces.
        {"{{ var('a b\") }}", {{"a b", var, 1, false}}},
        {"{{ x.var('a') }}{{ my_var('a') }}{{ var(name) }}{{ var('') }}", {}},
        // Outside tags nothing is read; inside a comment the tag still counts.
        {"var('a') {# {{ var('b') }} #}", {{"b", var, 1, false}}},
        // A `}}` in a quoted text ends the tag, so what follows is outside any tag.
        {"{{ '}}' ~ var('a') }}", {}},
        {"{% if x %}\n\n{{ var('late') }}{% endif %}", {{"late", var, 3, false}}},
        // The line is that of the function's name, not of the tag's start.
        {"{{\n  var('a') }}", {{"a", var, 2, false}}},
    };
    for (const VarCase& c : cases) EXPECT_EQ(find_var_references(c.text), c.expected) << c.text;
}

TEST(PreflightScanners, RefTargetsAndCalledFunctions) {
    EXPECT_EQ(find_ref_targets("{{ ref('orders') }}\n{{ ref( \"b' ) }}"),
              (std::vector<NameAtLine>{{"orders", 1}, {"b", 2}}));
    EXPECT_TRUE(find_ref_targets("{{ ref('orders', 'x') }}{{ ref(x) }}{{ x.ref('a') }}").empty());

    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The inner call follows directly on the `(` that the outer match took.
        {"{{ f(g(1)) }}", {"f"}},  {"{{ f( g(1)) }}", {"f", "g"}},        {"{% if (a) %}", {"if"}},
        {"{{ x.f(1) }} f(2)", {}}, {"{{ m(1) }}{{ m (2) }}", {"m", "m"}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_called_functions(c.text), c.expected) << c.text;
}

TEST(PreflightScanners, AttributeRefs) {
    const std::string text =
        "{% if results.total > 0 and results . rows %}\n"
        "{{ results[ 'orders' ] }}{{ outputs.mail }}{{ my.results.x }}{{ results[\"a b'] }}{% endif %}";
    EXPECT_EQ(find_attribute_refs(text, "results"),
              (std::vector<NameAtLine>{{"total", 1}, {"rows", 1}, {"orders", 2}, {"a b", 2}}));
    EXPECT_EQ(find_attribute_refs(text, "outputs"), (std::vector<NameAtLine>{{"mail", 2}}));
    EXPECT_TRUE(find_attribute_refs(text, "result").empty());
}

TEST(PreflightScanners, MacroBlocks) {
    const std::string text =
        "{% macro a(x) %}A{{ x }}{% endmacro %}\n"
        "\n"
        "{%- macro b(y,\n z) -%}\nB\n{%- endmacro -%}\n"
        "{# {% macro c() %}C{% endmacro %} #}";
    EXPECT_EQ(find_macro_blocks(text), (std::vector<MacroBlock>{
                                           {"a", "A{{ x }}", 0},
                                           {"b", "\nB\n", 3},
                                           {"c", "C", 6},
                                       }));
    // An inner macro ends the outer block at its own `endmacro`; a `+` form is not recognised.
    EXPECT_EQ(find_macro_blocks("{% macro o() %}1{% macro i() %}2{% endmacro %}3{% endmacro %}"),
              (std::vector<MacroBlock>{{"o", "1{% macro i() %}2", 0}}));
    EXPECT_TRUE(find_macro_blocks("{%+ macro p() %}x{% endmacro %}").empty());
}

TEST(PreflightScanners, RemovedNames) {
    const std::string long_schema =
        "`connection.schema` (the query's connection) or `profile('<name>').schema`; `target` is now only "
        "the "
        "environment, `target.name`";
    const std::string to_name = "`connection.name` (the query's connection)";
    const std::string to_type = "`connection.type` (the query's connection)";
    struct Case {
        std::string text;
        std::vector<RemovedName> expected;
    };
    const std::vector<Case> cases = {
        {"{{ target.name }}", {}},
        {"{{ target.schema }}", {{"target.schema", long_schema, 1}}},
        {"{{ target.profile }}{{ run.profile }}",
         {{"target.profile", to_name, 1}, {"run.profile", to_name, 1}}},
        {"{{ target.type ~ run.source_type }}",
         {{"target.type", to_type, 1}, {"run.source_type", to_type, 1}}},
        {"{{ source('a', 'b', role = \"source') }}", {{"role='source'", "`role='connection'`", 1}}},
        // Within a tag: target findings, then run, then the source role, whatever their order.
        {"{{ source('a', role='source') ~ run.profile ~ target.type }}",
         {{"target.type", to_type, 1},
          {"run.profile", to_name, 1},
          {"role='source'", "`role='connection'`", 1}}},
        {"select run.profile from t", {}},
        {"{{ x.target.type }}{{ my_run.profile }}", {}},
        // The line of the character before the name: a line feed ends the line before.
        {"{{\n run.profile }}", {{"run.profile", to_name, 2}}},
        {"{{\nrun.profile }}", {{"run.profile", to_name, 1}}},
        // Reported out of the order of their places, each still at its own line.
        {"{{ run.profile\n ~ target.type }}", {{"target.type", to_type, 2}, {"run.profile", to_name, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(check_removed_names(c.text), c.expected) << c.text;
    EXPECT_EQ(removed_name_message("target.type", to_type),
              "`target.type` was removed in KIV 0.2: use `connection.type` (the query's connection)");
}

TEST(PreflightScanners, RunDateFields) {
    struct Case {
        std::string text;
        std::vector<NameAtLine> expected;
    };
    const std::vector<Case> cases = {
        {"{{ run.date.yyyymmdd }}{{ run.date.prev_month }}{{ run.date_format('%Y') }}", {}},
        {"{{ run.date.strftime('%d') }}", {{"run.date.strftime", 1}}},
        {"{{ run.year }}", {{"run.year", 1}}},
        {"{{ run.profile }}{{ run.source_type }}", {}},
        // Only one level after `run.date`, and none after any other attribute.
        {"{{ run.date.prev_month.nothing }}{{ run.now.nothing }}", {}},
        {"{# {{ run.nothing }} #}", {{"run.nothing", 1}}},
        {"{{\n run.x }}", {{"run.x", 2}}},
        {"{{\nrun.x }}", {{"run.x", 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(check_run_date_fields(c.text), c.expected) << c.text;
}

TEST(PreflightScanners, TemplateSyntax) {
    // Names and filters of the program are not known here and need not be.
    EXPECT_EQ(check_template_syntax("a.sql", "select {{ var('a')|number }} {% if x %}1{% endif %}"),
              std::nullopt);
    const auto unclosed = check_template_syntax("a.sql", "select 1\n{% if x %}\n");
    ASSERT_TRUE(unclosed.has_value());
    EXPECT_FALSE(unclosed->message.empty());
    EXPECT_TRUE(unclosed->line.has_value());
    const auto broken = check_template_syntax("a.sql", "line one\n{{ 1 + }}");
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->line, 2u);
}

}  // namespace
}  // namespace kiv
