#include "kiv-core/src/render/compiled_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/jinja/environment.h"
#include "lib/jinja/value.h"

namespace kiv {
namespace {

std::string rendered(const jinja::Environment& env, CompiledTemplates& kept, const std::string& name,
                     const std::string& source) {
    auto compiled = kept.get(env, name, source);
    EXPECT_TRUE(compiled) << compiled.error().text();
    if (!compiled) return {};
    auto text = env.render(**compiled, jinja::Value());
    EXPECT_TRUE(text) << text.error().text();
    return text ? *text : std::string();
}

// Short texts are kept under themselves and long ones under a digest: either way a text that
// differs in its last byte, or a name that differs, is another template, and the same text
// under the same name is the one compiled before.
TEST(CompiledTemplates, EachTextAndNameIsItsOwnTemplate) {
    jinja::Environment env;
    CompiledTemplates kept;
    for (std::size_t size : {std::size_t{10}, std::size_t{200 * 1024}}) {
        SCOPED_TRACE(size);
        const std::string padding(size, 'x');
        EXPECT_EQ(rendered(env, kept, "a.sql", padding + "{{ 1 }}"), padding + "1");
        EXPECT_EQ(rendered(env, kept, "a.sql", padding + "{{ 2 }}"), padding + "2");
        EXPECT_EQ(rendered(env, kept, "b.sql", padding + "{{ 1 }}"), padding + "1");
        auto first = kept.get(env, "a.sql", padding + "{{ 1 }}");
        auto again = kept.get(env, "a.sql", padding + "{{ 1 }}");
        ASSERT_TRUE(first && again);
        EXPECT_EQ(first->get(), again->get());
        auto other = kept.get(env, "a.sql", padding + "{{ 2 }}");
        ASSERT_TRUE(other);
        EXPECT_NE(first->get(), other->get());
    }
}

}  // namespace
}  // namespace kiv
