/*
 * Covers the two template environments: the Renderer for SQL and message texts, strict or lenient
 * about undefined names, and Limited for values rendered before a connection is open. Most tests
 * build one or both and compare rendered text, with a failure turned into `error: ` and its
 * message. The later tests follow macro files, which are joined into one template per namespace:
 * errors must be traced back to the file and line they were written on, and several Renderers may
 * share one macro set-up without sharing values.
 */
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/render/macro_files.h"
#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using testing::march_15;
using testing::rendered;
using testing::TempFolder;
using testing::write_file;

// Builds a Renderer from the common test options. Macro files are given relative to `dir`; with
// the defaults there are no macros at all.
Renderer make_renderer(bool lenient, const std::filesystem::path& dir = {},
                       std::vector<std::string> macros = {}, std::vector<MacroPackage> packages = {}) {
    RendererOptions options = testing::render_options(lenient);
    options.project_dir = dir;
    options.macro_files = std::move(macros);
    options.packages = std::move(packages);
    return testing::build_renderer(options);
}

// Strict mode fails on any use of an undefined name, even a mere `if`. Lenient mode treats it as
// empty, also through a chain of attributes. The strict error names the root, `missing`, and not
// the attribute that was asked for.
TEST(RenderEnvironment, StrictAgainstLenientUndefined) {
    struct Case {
        const char* source;
        const char* strict;
        const char* lenient;
    };
    const Case cases[] = {
        {"{% if missing %}x{% endif %}.", "error: q.sql:1: 'missing' is undefined", "."},
        {"[{{ missing }}]", "error: q.sql:1: 'missing' is undefined", "[]"},
        {"[{{ missing.a.b }}]", "error: q.sql:1: 'missing' is undefined", "[]"},
        {"{% for x in missing %}x{% endfor %}.", "error: q.sql:1: 'missing' is undefined", "."},
    };
    const Renderer strict = make_renderer(false);
    const Renderer lenient = make_renderer(true);
    for (const Case& c : cases) {
        EXPECT_EQ(rendered(strict, c.source), c.strict) << c.source;
        EXPECT_EQ(rendered(lenient, c.source), c.lenient) << c.source;
    }
}

// The flag passed with the text decides the escaping: `m.md` without it is left alone, and
// `page.html` with it gets Markdown escapes. No name brings HTML escaping, so `<` and `&` stay as
// they are.
TEST(RenderEnvironment, MarkdownModeComesFromTheNameOnly) {
    struct Case {
        const char* name;
        bool markdown;
        const char* source;
        const char* expected;
    };
    // Only what an expression prints is escaped: `*kept*` is part of the template text and keeps
    // its stars, and `safe` exempts a value. In the second case the C++ and template literals each
    // halve the backslashes, so the value ends in one backslash and the output in two.
    const Case cases[] = {
        {"m.md", true, "{{ 'a_b*c' }}", "a\\_b\\*c"},
        {"m.md", true, "{{ '[x]`y`\\\\' }}", "\\[x\\]\\`y\\`\\\\"},
        {"m.md", true, "{{ 'a_b*c'|safe }}", "a_b*c"},
        {"m.md", true, "{{ 12 }} *kept*", "12 *kept*"},
        {"m.md", false, "{{ 'a_b*c' }}", "a_b*c"},
        {"page.html", false, "{{ '<b>&' }}", "<b>&"},
        {"page.html", true, "{{ '<b>_' }}", "<b>\\_"},
    };
    const Renderer renderer = make_renderer(false);
    for (const Case& c : cases)
        EXPECT_EQ(rendered(renderer, c.source, c.markdown, c.name), c.expected) << c.source;
}

// Limited drops one final line break, counting `\r\n` as one, while a Renderer returns the text
// with its break.
TEST(RenderEnvironment, FinalLineBreakKeptByRendererDroppedByLimited) {
    const Renderer renderer = make_renderer(false);
    const Limited limited(march_15(), nlohmann::ordered_json::object(), {});
    EXPECT_EQ(rendered(renderer, "select 1\n"), "select 1\n");
    EXPECT_EQ(rendered(limited, "select 1\n"), "select 1");
    EXPECT_EQ(rendered(limited, "select 1\r\n"), "select 1");
}

// A caller without a context can pass an undefined value: names are then undefined one by one,
// instead of the render failing on the context itself.
TEST(RenderEnvironment, UndefinedContextRendersLikeAnEmptyOne) {
    const Renderer renderer = make_renderer(false);
    auto empty = render_template(renderer, "q.sql", "{{ x is defined }}", jinja::Value(jinja::Map{}), false);
    auto none = render_template(renderer, "q.sql", "{{ x is defined }}", jinja::Value(), false);
    ASSERT_TRUE(empty && none);
    EXPECT_EQ(*empty, "false");
    EXPECT_EQ(*none, "false");
}

TEST(RenderEnvironment, RegisteredNamesInEachEnvironment) {
    // Both environments answer every name of the table: Limited with refusing stand-ins where
    // the Renderer reaches connections, sources and templates.
    const char* const globals[] = {
        "list",        "dict",     "var",        "env_var", "raise_error", "period",  "date", "datetime",
        "date_range",  "month_of", "quarter_of", "year_of", "week_of",     "target",  "run",  "connection",
        "destination", "profile",  "source",     "lookup",  "run_query",   "columns", "ref",  "dispatch"};
    const char* const filters[] = {"as_date",  "as_datetime", "number", "percent",
                                   "currency", "compact",     "signed"};
    const Renderer strict = make_renderer(false);
    const Renderer lenient = make_renderer(true);
    const Limited limited(march_15(), nlohmann::ordered_json::object(), {});
    // This looks the names up without calling them, because in Limited many of them answer with an
    // error.
    for (const jinja::Environment* env :
         {&strict.environment(), &lenient.environment(), &limited.environment()}) {
        for (const char* name : globals) EXPECT_NE(env->find_global(name), nullptr) << name;
        for (const char* name : filters) EXPECT_NE(env->find_filter(name), nullptr) << name;
    }
    // `append` must change the list in place for the second element to show. The two environments
    // are compared with each other, so neither may differ in how it supports this.
    EXPECT_EQ(rendered(strict, "{% set l = list([1]) %}{% do l.append(2) %}{{ l }}"),
              rendered(limited, "{% set l = list([1]) %}{% do l.append(2) %}{{ l }}"));
}

TEST(RenderEnvironment, LimitedRefusesWhatNeedsAConnection) {
    const Limited limited(march_15(), nlohmann::ordered_json::object(), {});
    const std::string why =
        " can't be used here: this value chooses a connection or a source, so it's rendered before any "
        "connection is open";
    struct Case {
        const char* source;
        std::string expected;
    };
    // The expected errors have no `q.sql:1: ` in front, unlike those of a Renderer. The last two
    // cases are ordinary failures: the macro template isn't available here, and an unknown name is
    // undefined as in strict mode.
    const Case cases[] = {
        {"{{ run_query('select 1') }}", "error: `run_query()`" + why},
        {"{{ columns('t', x=1) }}", "error: `columns()`" + why},
        {"{{ source('s', 't') }}", "error: `source()`" + why},
        {"{{ ref('x') }}", "error: `ref()`" + why},
        {"{{ lookup('x') }}", "error: `lookup()`" + why},
        {"{{ dispatch('m') }}", "error: `dispatch()`" + why},
        {"{{ profile('p') }}", "error: `profile()`" + why},
        {"{{ connection.host }}", "error: `connection.*`" + why},
        {"{{ destination.path }}", "error: `destination.*`" + why},
        {"{{ connection }}", "error: `connection.*`" + why},
        {"{{ date(2024, 2, 29) }} {{ 1234.5|number(1) }} {{ period('mtd') }}",
         "2024-02-29 1,234.5 2024-03-01/2024-03-15"},
        {"{% from '__kiv_macros__' import m %}", "error: template '__kiv_macros__' not found"},
        {"{{ missing }}", "error: 'missing' is undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(rendered(limited, c.source), c.expected) << c.source;
}

// Taking empties the slot, so what one render recorded can't be counted again for the next. Source
// uses are reduced to their first occurrence, while repeated warnings are all kept.
TEST(RenderEnvironment, TakeSourceUsesKeepsFirstUseOrderOnce) {
    const Renderer renderer = make_renderer(false);
    // Fills the slot directly, standing in for a render that called `source` four times.
    renderer.slots().source_uses->with([](std::vector<SourceUse>& uses) {
        uses = {{"s", "t"}, {"s", "u"}, {"s", "t"}, {"r", "t"}};
    });
    EXPECT_EQ(take_source_uses(renderer), (std::vector<SourceUse>{{"s", "t"}, {"s", "u"}, {"r", "t"}}));
    EXPECT_TRUE(take_source_uses(renderer).empty());
    renderer.slots().render_warnings->set({"w1", "w1"});
    EXPECT_EQ(take_render_warnings(renderer), (std::vector<std::string>{"w1", "w1"}));
    EXPECT_TRUE(take_render_warnings(renderer).empty());
}

std::string lines(int n, const std::string& last = "") {
    std::string out;
    for (int i = 1; i < n; ++i) out += "{# " + std::to_string(i) + " #}\n";
    return out + (last.empty() ? "{# " + std::to_string(n) + " #}\n" : last);
}

// The header is what makes macros callable by name: project macros are imported directly, and each
// package under its own name.
TEST(RenderEnvironment, MacroHeaderAndNamespaces) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "macros");
    write_file(dir / "macros/a.sql", "{% macro m(x) %}a{{ x }}{% endmacro %}\n");
    write_file(dir / "macros/b.sql", "{%- macro m() -%}b{% endmacro %}{# {% macro hidden %} #}");
    write_file(dir / "pkg/u.sql", "{% macro twice(x) %}{{ x }}{{ x }}{% endmacro %}");
    FileTexts texts;
    auto built = build_macro_namespaces(dir.path(), {"macros/a.sql", "macros/b.sql"},
                                        {{"utils", {}, {dir / "pkg/u.sql"}}, {"empty", {}, {}}}, texts);
    ASSERT_TRUE(built) << built.error().text();
    // Names are collected from the text of the files, in file order. A macro defined in two files
    // is therefore listed twice, and one inside a template comment is listed too.
    EXPECT_EQ(
        built->header,
        "{% from \"__kiv_macros__\" import m, m, hidden %}{% import \"__kiv_package_utils__\" as utils %}"
        "{% import \"__kiv_package_empty__\" as empty %}");
    // The project's files are joined into the first template, and each package has one after it in
    // the order given.
    ASSERT_EQ(built->templates.size(), 3u);
    // The package file was given by its full path, but its span shows it relative to the project
    // folder, which is the form errors use.
    EXPECT_EQ(built->templates[1].spans[0].file, "pkg/u.sql");
    // `b.sql` has no final line break, so one is supplied when the files are joined. Without it,
    // the next file would begin in the middle of a line and its line numbers would be off.
    EXPECT_EQ(built->templates[0].source.back(), '\n');
    // A package without files still gets a template, with empty text, because the header imports
    // it by name.
    EXPECT_TRUE(built->templates[2].added);
    EXPECT_EQ(built->templates[2].source, "");

    auto none = build_macro_namespaces(dir.path(), {}, {}, texts);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->header, "");
    // Without macro files the project's entry is still first in the list, but it is marked as not
    // added, and the empty header doesn't import it.
    EXPECT_FALSE(none->templates[0].added);

    // The file now defines `n` instead of a second `m`, so that one macro of each file can be
    // called.
    write_file(dir / "macros/b.sql", "{%- macro n() -%}b{% endmacro %}");
    const Renderer renderer = make_renderer(false, dir.path(), {"macros/a.sql", "macros/b.sql"},
                                            {{"utils", {}, {dir / "pkg/u.sql"}}});
    EXPECT_EQ(rendered(renderer, "{{ m(1) }}{{ n() }} {{ utils.twice('z') }}\nline {{ missing }}"),
              "error: q.sql:2: 'missing' is undefined");
    EXPECT_EQ(rendered(renderer, "{{ m(1) }}{{ n() }} {{ utils.twice('z') }}"), "a1b zz");
    EXPECT_EQ(rendered(make_renderer(false), "{{ m(1) }}"), "error: q.sql:1: 'm' is undefined");
}

TEST(RenderEnvironment, ErrorsInMacroFilesAreLocatedInTheFile) {
    TempFolder dir;
    // The first file holds ten lines that compile, so any failure has to come from the second one.
    write_file(dir / "a.sql", lines(10, "{% macro a() %}{% endmacro %}\n"));
    struct Case {
        std::string second;
        std::string expected;
    };
    // The first file's ten lines end with a line break: line 11 of the joined text is line 1
    // of the second file.
    const Case cases[] = {
        {lines(1, "{% macro m( %}"), "b.sql:1: "},
        {lines(2, "{% macro m( %}"), "b.sql:2: "},
        {lines(4, "{% endfor %}"), "b.sql:4: "},
    };
    for (const Case& c : cases) {
        // Written anew for each case and read again, since each case creates its own Renderer.
        write_file(dir / "b.sql", c.second);
        RendererOptions options;
        options.project_dir = dir.path();
        options.macro_files = {"a.sql", "b.sql"};
        // Called directly because the failed result is what the test looks at; the helper used
        // elsewhere returns a finished Renderer.
        auto renderer = Renderer::create(options);
        ASSERT_FALSE(renderer) << c.second;
        EXPECT_TRUE(renderer.error().text().starts_with(c.expected)) << renderer.error().text();
    }

    // A failure while a macro runs is reported at the macro file's own line.
    write_file(dir / "b.sql", "{% macro m() %}\n{{ 1 / 0 }}\n{% endmacro %}\n");
    const Renderer renderer = make_renderer(false, dir.path(), {"a.sql", "b.sql"});
    auto out = render_template(renderer, "q.sql", "select\n{{ m() }}", jinja::Value(), false);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().file, "b.sql");
    EXPECT_EQ(out.error().line, 2u);
}

// A macro set-up is read once and handed to any number of Renderers. It holds the texts, or the
// failure to get them, and the state of the disk afterwards no longer matters.
TEST(RenderEnvironment, RenderersShareAMacroSetupReadOnce) {
    TempFolder dir;
    write_file(dir / "a.sql", "{% macro m() %}\n{{ 1 / 0 }}{% endmacro %}{% macro n() %}n{% endmacro %}\n");
    RendererOptions options = testing::render_options(false);
    options.project_dir = dir.path();
    options.macros = read_macro_setup(dir.path(), {"a.sql"}, {});
    // Built after the file is gone: the set-up is what counts, and failures still point into it.
    std::filesystem::remove(dir / "a.sql");
    for (int i = 0; i < 2; ++i) {
        const Renderer renderer = testing::build_renderer(options);
        EXPECT_EQ(rendered(renderer, "{{ n() }}"), "n");
        EXPECT_TRUE(rendered(renderer, "{{ m() }}").starts_with("error: a.sql:2: "))
            << rendered(renderer, "{{ m() }}");
    }

    // A set-up whose file could not be read, or doesn't compile, fails every Renderer built from
    // it with its error, at the file's own line.
    const auto expect_every_build_fails = [&](std::optional<std::uint32_t> line, std::string_view message) {
        // Captures `options` by reference, so each call uses the set-up assigned last. It builds
        // twice because an error must not be used up by the first Renderer that meets it.
        for (int i = 0; i < 2; ++i) {
            auto renderer = Renderer::create(options);
            ASSERT_FALSE(renderer);
            EXPECT_EQ(renderer.error().file, "a.sql");
            EXPECT_EQ(renderer.error().line, line);
            EXPECT_TRUE(renderer.error().message.starts_with(message)) << renderer.error().message;
        }
    };
    // The order matters: the set-up is read while the file is missing, and the file is created
    // afterwards. The builds must still fail, which shows that the failure is kept and the file
    // isn't tried again.
    options.macros = read_macro_setup(dir.path(), {"a.sql"}, {});
    write_file(dir / "a.sql", "{% macro n() %}n{% endmacro %}\n");
    // There is no line to give for a file that couldn't be read.
    expect_every_build_fails(std::nullopt, "can't read macro file: ");
    write_file(dir / "a.sql", "{% macro n() %}\n{{ n( }}{% endmacro %}\n");
    // This time the file is written first, so it is the content that fails, on its second line.
    options.macros = read_macro_setup(dir.path(), {"a.sql"}, {});
    expect_every_build_fails(2, "unexpected");
}

// Renderers of one macro set-up share what they compile, never what a render makes of it.
TEST(RenderEnvironment, RenderersOfOneMacroSetupEachRenderWithTheirOwnValues) {
    TempFolder dir;
    write_file(dir / "a.sql", "{% macro m(x) %}<{{ x }}>{% endmacro %}\n");
    write_file(dir / "base.sql", "select '{{ var(\"region\") }}'");
    const auto macros = read_macro_setup(dir.path(), {"a.sql"}, {});
    // The Renderers differ in region, leniency, run date or first day of the week, each a value
    // that could leak through something shared.
    const auto renderer_for = [&](const char* region, bool lenient, dates::Day run_date,
                                  dates::WeekStart week_start) {
        RendererOptions options = testing::render_options(lenient);
        options.project_dir = dir.path();
        options.macros = macros;
        options.variables = {{"region", region}};
        options.context.date = run_date;
        options.context.calendar.week_start = week_start;
        // Lets `ref('base')` find `base.sql`, whose text is placed in parentheses. Its `var` has
        // to be evaluated with the region of the Renderer that asks.
        options.sql_files = std::make_shared<const std::map<std::string, std::string>>(
            std::map<std::string, std::string>{{"base", "base.sql"}});
        return testing::build_renderer(options);
    };
    const dates::Day march_15 = *dates::make_day(2024, 3, 15);
    const Renderer eu = renderer_for("eu", false, march_15, dates::WeekStart::Monday);
    const Renderer us = renderer_for("us", true, *dates::make_day(2025, 1, 2), dates::WeekStart::Monday);
    // Differs from `eu` only in the first day of the week. 15 March 2024 is a Friday, so its week
    // runs from the 11th to the 17th counted from Monday, and from the 10th to the 16th counted
    // from Sunday.
    const Renderer sunday = renderer_for("eu", false, march_15, dates::WeekStart::Sunday);
    struct Case {
        const Renderer* renderer;
        const char* name;
        const char* source;
        bool markdown;
        const char* expected;
    };
    // The same text appears under different Renderers, names and Markdown flags, so a compiled
    // template reused for the wrong combination would show up as another's value, file name or
    // escaping. The run date 2 January 2025 gives a week that starts in the previous year, on 30
    // December.
    const Case cases[] = {
        {&eu, "q.sql", "{{ m(var('region')) }} {{ ref('base') }}", false, "<eu> (\nselect 'eu'\n)"},
        {&us, "q.sql", "{{ m(var('region')) }} {{ ref('base') }}", false, "<us> (\nselect 'us'\n)"},
        {&eu, "q.sql", "[{{ missing }}]", false, "error: q.sql:1: 'missing' is undefined"},
        {&us, "q.sql", "[{{ missing }}]", false, "[]"},
        {&eu, "other.sql", "[{{ missing }}]", false, "error: other.sql:1: 'missing' is undefined"},
        {&eu, "q.sql", "{{ 'a_b' }}", true, "a\\_b"},
        {&eu, "q.sql", "{{ 'a_b' }}", false, "a_b"},
        // A text that doesn't compile fails every time, under its own name.
        {&eu, "q.sql", "{{ var(", false, "error: q.sql:1: unexpected end of template, expected '}}'"},
        {&us, "p.sql", "{{ var(", false, "error: p.sql:1: unexpected end of template, expected '}}'"},
        // The date functions they share are those of their own run date and calendar.
        {&eu, "q.sql", "{{ period('mtd') }} {{ period('this_week') }}", false,
         "2024-03-01/2024-03-15 2024-03-11/2024-03-17"},
        {&us, "q.sql", "{{ period('mtd') }} {{ period('this_week') }}", false,
         "2025-01-01/2025-01-02 2024-12-30/2025-01-05"},
        {&sunday, "q.sql", "{{ period('mtd') }} {{ period('this_week') }}", false,
         "2024-03-01/2024-03-15 2024-03-10/2024-03-16"},
    };
    // The second round renders what the first compiled.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            EXPECT_EQ(rendered(*c.renderer, c.source, c.markdown, c.name), c.expected)
                << c.source << " as " << c.name;
        }
    }
}

// A macro file that can't be used stops the creation of the Renderer, instead of failing later
// when a template calls a macro.
TEST(RenderEnvironment, UnreadableMacroFileEndsTheBuild) {
    TempFolder dir;
    RendererOptions options;
    options.project_dir = dir.path();
    options.macro_files = {"macros/gone.sql"};
    auto renderer = Renderer::create(options);
    ASSERT_FALSE(renderer);
    EXPECT_EQ(renderer.error().file, "macros/gone.sql");
    EXPECT_FALSE(renderer.error().line);
    EXPECT_TRUE(renderer.error().message.starts_with("can't read macro file: ")) << renderer.error().message;

    // The byte 0xFF can't occur in UTF-8, so the file exists and opens but its text is refused.
    // The same message prefix covers this and a missing file.
    write_file(dir / "bad.sql", "\xff\xfe");
    options.macro_files = {"bad.sql"};
    auto bad = Renderer::create(options);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "bad.sql: can't read macro file: stream did not contain valid UTF-8");
}

// An error's text is `file:line: message`, and the line is left out with its colon when it isn't
// known.
TEST(RenderEnvironment, ErrorTextForms) {
    EXPECT_EQ((TemplateErrorText{3, "q.sql", "boom"}.text()), "q.sql:3: boom");
    EXPECT_EQ((TemplateErrorText{std::nullopt, "q.sql", "boom"}.text()), "q.sql: boom");
    const MacroSpans spans{{"__kiv_macros__", {{"a.sql", 1, 10}, {"b.sql", 11, 5}}}};
    struct Case {
        std::uint32_t line;
        std::string file;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {12, "b.sql", 2}, {11, "b.sql", 1}, {10, "a.sql", 10}, {16, "q.sql", 16}, {0, "q.sql", {}}};
    for (const Case& c : cases) {
        // The message is left empty, so the text has to come from the kind of error, `undefined
        // value`.
        jinja::Error inner{jinja::ErrorKind::undefined_value, "", "__kiv_macros__", c.line, nullptr};
        // The located error is wrapped in another, as happens when a failure passes through a
        // caller. Place and message must be those of the inner cause, so `outer` must not appear.
        const jinja::Error outer = jinja::caused_by(jinja::ErrorKind::invalid_operation, "outer", inner);
        const TemplateErrorText text = template_error_text(spans, "q.sql", outer);
        EXPECT_EQ(text.file, c.file) << c.line;
        EXPECT_EQ(text.line, c.expected) << c.line;
        EXPECT_EQ(text.message, "undefined value");
    }
}

}  // namespace
}  // namespace kiv
