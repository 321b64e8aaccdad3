/*
 * Renders parsed JSON through the template engine and checks both outcomes: texts are rendered at
 * any depth while shape, key order and other values stay, or the first bad text replaces the whole
 * result with one error. The tests set or clear real process variables before rendering, because
 * the templates look them up through `env_var`.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/render_template_value.h"
#include "kiv-core/src/render/var_functions.h"
#include "lib/jinja/environment.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

struct SettingsEnvironment {
    jinja::Environment env;
    // `env_var` has to be registered by hand; without it the templates below would call an unknown
    // function.
    SettingsEnvironment() { env.add_function("env_var", env_var_function()); }
};

TEST(RenderTemplateValue, RendersTextsAtEveryDepthAndKeepsShapeAndOrder) {
    ::setenv("KIV_TEST_RTV_HOST", "db.example.org", 1);
    ::unsetenv("KIV_TEST_RTV_UNSET");
    SettingsEnvironment settings;
    // `ordered_json` keeps keys as written, so comparing dumps also checks the order: `z` stays
    // before `a`. A text with only a `{# #}` comment or single braces must come back unchanged.
    const Json value = Json::parse(R"({
        "z": "{{ env_var('KIV_TEST_RTV_HOST') }}",
        "a": [1, true, null, 2.5, {"y": "{% if true %}on{% endif %}", "b": "{{ env_var('KIV_TEST_RTV_UNSET', 'dflt') }}"}],
        "port": 5432,
        "note": "{# kept #} as {written}",
        "brace": "{ x }"
    })");
    auto rendered = render_template_value(settings.env, value);
    ASSERT_TRUE(rendered) << rendered.error().message;
    EXPECT_EQ(rendered->dump(),
              R"({"z":"db.example.org","a":[1,true,null,2.5,{"y":"on","b":"dflt"}],"port":5432,)"
              R"("note":"{# kept #} as {written}","brace":"{ x }"})");
}

TEST(RenderTemplateValue, FirstFailureIsTheWholeAnswer) {
    ::unsetenv("KIV_TEST_RTV_UNSET");
    SettingsEnvironment settings;
    // A null message marks a case where only the `profiles.yml: ` prefix is compared, which leaves
    // the engine's wording for a broken tag open.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a": "ok", "b": ["{{ env_var('KIV_TEST_RTV_UNSET') }}"]})",
         "profiles.yml: `env_var('KIV_TEST_RTV_UNSET')`: environment variable `KIV_TEST_RTV_UNSET` is not "
         "set and "
         "no default is given"},
        {R"(["{{ nope }}"])", "profiles.yml: 'nope' is undefined"},
        {R"({"a": "{% if %}"})", nullptr},
    };
    for (const auto& [text, message] : cases) {
        auto rendered = render_template_value(settings.env, Json::parse(text));
        ASSERT_FALSE(rendered) << text;
        if (message) {
            EXPECT_EQ(rendered.error().message, message) << text;
        }
        EXPECT_TRUE(rendered.error().message.starts_with("profiles.yml: ")) << text;
    }
}

}  // namespace
}  // namespace kiv
