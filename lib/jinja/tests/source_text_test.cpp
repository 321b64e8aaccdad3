#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/jinja/compiled.h"
#include "lib/jinja/environment.h"

namespace jinja {
namespace {

Map source_context() { return Map({{Value("x"), Value(1)}, {Value("items"), Value(List{1, 2})}}); }

// The render of a template compiled from a prefix and a shared source, or its error's text.
std::string rendered(const Environment& env, std::string_view prefix, std::string source) {
    auto t = env.compile("t.sql", prefix, std::make_shared<const std::string>(std::move(source)));
    if (!t) return "error: " + t.error().text();
    auto out = env.render(**t, Value(source_context()));
    return out ? *out : "error: " + out.error().text();
}

std::string rendered_whole(const Environment& env, const std::string& text) {
    auto out = env.render_string("t.sql", text, Value(source_context()));
    return out ? *out : "error: " + out.error().text();
}

// A prefix compiled in front of a source renders, and fails, as the two joined: across the
// edge, whitespace control, trimmed blocks, comments, raw blocks, and a prefix that ends in data
// or inside a tag (lexed as one text then); lines count on from the prefix's.
TEST(SourceText, APrefixAndItsSourceCompileAsTheTwoJoined) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "a{{ x }}b"},
        {"{% set y = 2 %}", "{{ y }}\n"},
        {"{% set y = 2 -%}", "   \n  {{ y }}"},
        {"{% set y = 2 %}", "  {%- if x %}z{% endif %}"},
        {"{% set y = 2 %}", "\n{{ y }}"},
        {"{% set y = 2 %}\n", "{{ y }}"},
        {"{# note -#}", "  \n x"},
        {"{% raw %}{{ kept }}{% endraw %}", "\nafter"},
        {"{% macro m() %}m{% endmacro %}{% for i in items %}", "{{ i }}{{ m() }}{% endfor %}"},
        {"data before ", "{{ x }}"},
        {"{{ 'a' ", "~ 'b' }}"},
        {"{% set y = 2 %}", ""},
        {"{% set y = 2 %}\n\n", "{{ nope( }}"},
        {"{% set y = 2 %}", "{% if x %}\n{{ missing }}"},
        {"{% if x %}", "\n\n{{ 1 / 0 }}{% endif %}"},
    };
    for (bool trim : {false, true}) {
        for (bool lstrip : {false, true}) {
            Settings settings;
            settings.trim_blocks = trim;
            settings.lstrip_blocks = lstrip;
            Environment env(settings);
            for (const auto& [prefix, source] : cases) {
                SCOPED_TRACE(testing::Message()
                             << prefix << "|" << source << " trim " << trim << " lstrip " << lstrip);
                EXPECT_EQ(rendered(env, prefix, source), rendered_whole(env, std::string(prefix) + source));
            }
        }
    }
}

// A source of plain text is one text node over the shared source itself, not a copy of it.
TEST(SourceText, TextNodesPointIntoTheSharedSource) {
    Environment env;
    const auto source = std::make_shared<const std::string>(std::string(1 << 20, 'x') + "\n-- the end\n");
    for (std::string_view prefix : {"", "{% set y = 1 %}"}) {
        auto t = env.compile("big.sql", prefix, source);
        ASSERT_TRUE(t) << t.error().text();
        const Template::Compiled& compiled = (*t)->compiled();
        EXPECT_EQ(compiled.source, source);
        ASSERT_FALSE(compiled.body.empty());
        const auto* text = dynamic_cast<const Output*>(compiled.body.back().get());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text.data(), source->data());
        // The final line break is dropped, as from any template.
        EXPECT_EQ(text->text.size(), source->size() - 1);
        auto out = env.render(**t, Value());
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, source->substr(0, source->size() - 1));
    }
}

}  // namespace
}  // namespace jinja
