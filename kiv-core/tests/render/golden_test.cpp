/*
 * Renders one template, every_name.sql, twice and compares each result with its own stored text
 * under kiv-core/tests/golden. The first render goes through a full Renderer with macros, a
 * package, a profile and a destination. The second goes through Limited, which gets just the
 * context, variables and overrides. Both share the template source and input values, and differ in
 * the `limited` flag handed to the template.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/os/read_file.h"

namespace kiv {
namespace {

using testing::TempFolder;
using testing::write_file;

const std::filesystem::path golden = std::filesystem::path(KIV_SOURCE_DIR) / "kiv-core/tests/golden";

// Throws when the file can't be read, so a missing golden file fails the test with the read error
// instead of being compared as empty text.
std::string golden_text(const std::string& name) {
    auto text = os::read_whole_file(golden / name);
    if (!text) throw std::runtime_error(text.error().message);
    return *text;
}

// Answers each name and role with the same connection, so profile lookups can't fail in the golden
// render.
class OneProfile final : public ProfileProvider {
  public:
    std::expected<Connection, std::string> find_profile_entry(std::string_view,
                                                              std::optional<ProfileRole>) const override {
        return Connection{
            "warehouse", "dev", "duckdb", nlohmann::ordered_json{{"host", "db"}, {"port", 5432}}, {}};
    }
    std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view) const override {
        return std::nullopt;
    }
};

RunContext golden_context() {
    RunContext context = testing::march_15();
    context.set = "north";
    context.calendar.tz = *dates::parse_timezone("Europe/Berlin");
    return context;
}

jinja::Value limited_flag(bool limited) {
    return jinja::Value(jinja::Map({{jinja::Value("limited"), limited}}));
}

TEST(RenderGolden, EveryRegisteredNameInRendererAndLimited) {
    ::setenv("KIV_GOLDEN_HOME", "/home/kiv", 1);
    ::unsetenv("KIV_GOLDEN_UNSET");
    const nlohmann::ordered_json variables{{"region", "emea"}, {"limit", 9}};
    // `limit` is given twice, as the number 9 above and as the text "41" here, so both
    // environments have to settle the clash.
    const VarOverrides overrides{{"limit", "41"}};
    const std::string source = golden_text("every_name.sql");

    TempFolder dir;
    write_file(dir / "macros/m.sql",
               "{% macro default__greet(x) %}hello {{ x }}{% endmacro %}\n"
               "{% macro shout(x) %}{{ x|upper }}!{% endmacro %}\n");
    write_file(dir / "pkg/p.sql", "{% macro twice(x) %}{{ x }}{{ x }}{% endmacro %}\n");
    RendererOptions options = testing::render_options(false);
    options.context = golden_context();
    options.variables = variables;
    options.overrides = overrides;
    options.project_dir = dir.path();
    options.macro_files = {"macros/m.sql"};
    options.packages = {{"pkg", dir / "pkg", {dir / "pkg/p.sql"}}};
    options.connection = "warehouse";
    options.connection_type = "duckdb";
    options.profiles = std::make_shared<OneProfile>();
    const Renderer renderer = testing::build_renderer(options);
    // Has to come before the render: `destination` has no value until it is set on the built
    // renderer.
    set_destination(renderer, Connection{"outbox", "dev", "local", {{"path_prefix", "/out"}}, {}});
    auto full = render_template(renderer, "every_name.sql", source, limited_flag(false), false);
    // Stops the test here on a failed render, before `*full` is read.
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(*full, golden_text("every_name.renderer.txt"));

    const Limited limited(golden_context(), variables, overrides);
    auto reduced = limited.environment().render_string("every_name.sql", source, limited_flag(true));
    ASSERT_TRUE(reduced) << reduced.error().text();
    EXPECT_EQ(*reduced, golden_text("every_name.limited.txt"));
}

}  // namespace
}  // namespace kiv
