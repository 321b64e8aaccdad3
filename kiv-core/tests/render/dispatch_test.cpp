/*
 * Checks how a template's `dispatch` call picks a macro among those of a project and its packages.
 * DispatchProject writes macro files for the project, `p` and `q` into a temporary folder, with
 * overlapping names so that each choice shows in the rendered text. Its `renderer` method then
 * builds a Renderer for a given connection type, search order and leniency, and the tests render
 * short calls with it.
 */
#include <gtest/gtest.h>

#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using testing::rendered;
using testing::TempFolder;
using testing::write_file;

struct DispatchProject {
    TempFolder dir;
    // A variant is named `<connection type>__<name>` or `default__<name>`. The project has a
    // default `m` and a duckdb `only`, and `p` has them the other way round, so a search by place
    // and a search by variant give different answers.
    DispatchProject() {
        write_file(dir / "macros/m.sql",
                   "{% macro default__m(x) %}project default {{ x }}{% endmacro %}\n"
                   "{% macro duckdb__only() %}project duckdb{% endmacro %}\n"
                   "{% macro __bare() %}bare{% endmacro %}\n"
                   "{% macro default__stars() %}a_b*{% endmacro %}\n");
        write_file(dir / "p/m.sql",
                   "{% macro duckdb__m(x) %}p duckdb {{ x }}{% endmacro %}\n"
                   "{% macro default__only() %}p default{% endmacro %}\n"
                   "{% macro default__ponly(x, y=2) %}p {{ x }}{{ y }}{% endmacro %}\n");
        write_file(dir / "q/m.sql", "{% macro default__ponly(x, y=2) %}q {{ x }}{% endmacro %}\n");
    }
    Renderer renderer(std::string connection_type, bool lenient = false,
                      std::vector<DispatchOrder> orders = {}, bool project_macros = true) const {
        RendererOptions options = testing::render_options(lenient);
        options.project_dir = dir.path();
        // Leaving these out gives a project without macros while the packages keep theirs.
        if (project_macros) options.macro_files = {"macros/m.sql"};
        options.packages = {{"p", dir / "p", {dir / "p/m.sql"}}, {"q", dir / "q", {dir / "q/m.sql"}}};
        options.connection_type = std::move(connection_type);
        options.dispatch_orders = std::move(orders);
        return testing::build_renderer(options);
    }
};

// Places are searched one after another, and within a place the connection's variant comes before
// the default. On duckdb, `dispatch('m', 'p')` stops at the project's default and never reaches
// `p`'s duckdb variant; an order that lists `p` first gives `p duckdb 2` instead.
TEST(Dispatch, SearchOrderThenConnectionVariantThenDefault) {
    const DispatchProject project;
    struct Case {
        std::string connection_type;
        std::vector<DispatchOrder> orders;
        const char* source;
        const char* expected;
    };
    // With an empty connection type the variant's prefix is empty too, which is how `__bare` is
    // found. A place in an order that doesn't exist, such as `nobody`, is passed over, and `none`
    // as the second argument works like leaving it out.
    const Case cases[] = {
        // The project comes first, so its default beats the package's duckdb variant.
        {"duckdb", {}, "{{ dispatch('m', 'p')(1) }}", "project default 1"},
        {"duckdb", {}, "{{ dispatch('only') () }}", "project duckdb"},
        {"postgres", {}, "{{ dispatch('only', 'p')() }}", "p default"},
        {"duckdb", {{"p", {"p", "proj"}}}, "{{ dispatch('m', 'p')(2) }}", "p duckdb 2"},
        {"", {}, "{{ dispatch('m')(3) }}", "project default 3"},
        {"", {}, "{{ dispatch('bare')() }}", "bare"},
        {"", {}, "{{ dispatch('ponly', 'p')(1, y=5) }}", "p 15"},
        {"", {{"x", {"nobody", "q", "p"}}}, "{{ dispatch('ponly', 'x')(1) }}", "q 1"},
        {"", {}, "{{ dispatch('m', none)(4) }}", "project default 4"},
        {"",
         {},
         "{{ dispatch('ponly') }}",
         "error: q.sql:1: `dispatch('ponly', 'proj')`: no `__ponly` or `default__ponly` in proj"},
        {"duckdb",
         {},
         "{{ dispatch('nope', 'p') }}",
         "error: q.sql:1: `dispatch('nope', 'p')`: no `duckdb__nope` or `default__nope` in proj, p"},
        {"", {}, "{{ dispatch() }}", "error: q.sql:1: `dispatch()` is missing an argument"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rendered(project.renderer(c.connection_type, false, c.orders), c.source), c.expected)
            << c.source;
    }
}

TEST(Dispatch, ProjectWithoutMacrosIsSkippedAndLenientFindsAPlaceholder) {
    const DispatchProject project;
    const Renderer bare = project.renderer("duckdb", false, {}, false);
    EXPECT_EQ(rendered(bare, "{{ dispatch('only', 'p')() }}"), "p default");
    EXPECT_EQ(rendered(bare, "{{ dispatch('zzz') }}"),
              "error: q.sql:1: `dispatch('zzz', 'proj')`: no `duckdb__zzz` or `default__zzz` in proj");
    // The lenient placeholder can be called with any arguments and then renders as nothing;
    // printed without a call it shows as `{}`.
    const Renderer lenient = project.renderer("", true);
    EXPECT_EQ(rendered(lenient, "[{{ dispatch('zzz')(1, a=2) }}] {{ dispatch('zzz') }}"), "[] {}");
}

// The text passes through two points where it could be escaped, the macro and the expression that
// prints it. Escaping at both would double the backslashes.
TEST(Dispatch, MacroOutputIsEscapedOnceInMarkdownMode) {
    const DispatchProject project;
    const Renderer renderer = project.renderer("");
    EXPECT_EQ(rendered(renderer, "{{ dispatch('stars')() }}", true, "m.md"), "a\\_b\\*");
    EXPECT_EQ(rendered(renderer, "{{ dispatch('stars')() }}"), "a_b*");
}

}  // namespace
}  // namespace kiv
