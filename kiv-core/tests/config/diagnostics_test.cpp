/*
 * Checks the list that collects findings while configuration is read, and the forms they are shown
 * in. Findings enter through the push functions, which drop one equal to an earlier entry, and the
 * list keeps them in recording order. Counting, sorting, text and JSON all work from that list or
 * from a single entry. Equality looks at more than is shown, because the plugin takes part in it
 * but isn't printed.
 */
#include "kiv-core/src/config/diagnostics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using std::nullopt;

std::string describe(const Diagnostic& d) { return diagnostic_text(d); }

TEST(Diagnostics, IdenticalFindingIsRecordedOnce) {
    Diagnostics list;
    push_error(list, DiagnosticCode::unknown_key, "a.yml", 3, "unknown key `x`");
    // Both push functions make the same finding, so this one adds nothing.
    push_error_str(list, DiagnosticCode::unknown_key, "a.yml", 3, "unknown key `x`");
    // Paths are equal component by component.
    push_error(list, DiagnosticCode::unknown_key, "./a.yml", 3, "unknown key `x`");
    // Two, because `./a.yml` has a component more than `a.yml`: paths aren't normalized before
    // they are compared.
    EXPECT_EQ(list.size(), 2u);
    push_error(list, DiagnosticCode::unknown_key, "a.yml", 4, "unknown key `x`");
    push_warning(list, DiagnosticCode::unknown_key, "a.yml", 3, "unknown key `x`");
    push_error(list, DiagnosticCode::removed_key, "a.yml", 3, "unknown key `x`");
    push_error(list, DiagnosticCode::unknown_key, nullopt, 3, "unknown key `x`");
    push_error(list, DiagnosticCode::unknown_key, "a.yml", nullopt, "unknown key `x`");
    // Each of the five pushes above differs from the first in one part: line, severity, code, no
    // file, no line. With the two from before that makes 7.
    EXPECT_EQ(list.size(), 7u);
    EXPECT_TRUE(contains_diagnostic(list.entries()[0], list));
}

TEST(Diagnostics, PluginTakesPartInEquality) {
    Diagnostics list;
    Diagnostic use{
        Severity::error, DiagnosticCode::undeclared_plugin, "uses `source/pg`", "kiv_project.yml", nullopt,
        nullopt};
    Diagnostic with_plugin = use;
    with_plugin.plugin = PluginId{PluginKind::source, "pg"};
    push_diagnostic(list, use);
    push_diagnostic(list, with_plugin);
    // A repeat of the entry just added. The first two pushes differ only in the plugin and are
    // both kept, so the list can hold two entries that print alike.
    push_diagnostic(list, with_plugin);
    EXPECT_EQ(list.size(), 2u);
    // The plugin is neither printed nor serialized.
    EXPECT_EQ(diagnostic_text(with_plugin), diagnostic_text(use));
    EXPECT_EQ(diagnostic_json(with_plugin), diagnostic_json(use));
}

TEST(Diagnostics, ManyDistinctFindingsAreAllKept) {
    Diagnostics list;
    for (int i = 0; i < 20000; ++i) {
        push_warning(list, DiagnosticCode::unused_query, "r.yml", static_cast<std::uint64_t>(i % 100),
                     "query " + std::to_string(i / 100));
    }
    // The same 20000 findings again; each must be recognized, however far back in the list it
    // stands, and the size stays as it was.
    for (int i = 0; i < 20000; ++i) {
        push_warning(list, DiagnosticCode::unused_query, "r.yml", static_cast<std::uint64_t>(i % 100),
                     "query " + std::to_string(i / 100));
    }
    EXPECT_EQ(list.size(), 20000u);
    EXPECT_EQ(warning_count(list), 20000u);
}

TEST(Diagnostics, Counts) {
    Diagnostics list;
    EXPECT_FALSE(has_errors(list));
    push_warning(list, DiagnosticCode::unused_timing, nullopt, nullopt, "a");
    push_warning(list, DiagnosticCode::unused_timing, nullopt, nullopt, "b");
    EXPECT_FALSE(has_errors(list));
    EXPECT_EQ(error_count(list), 0u);
    EXPECT_EQ(warning_count(list), 2u);
    push_error(list, DiagnosticCode::yaml_syntax, nullopt, nullopt, "c");
    EXPECT_TRUE(has_errors(list));
    EXPECT_EQ(error_count(list), 1u);
}

TEST(Diagnostics, DisplayOrderByFileLineSeverityThenRecording) {
    Diagnostics list;
    push_error(list, DiagnosticCode::unknown_key, "b", 2, "1");
    push_error(list, DiagnosticCode::unknown_key, nullopt, nullopt, "2");
    push_error(list, DiagnosticCode::unknown_key, "a", nullopt, "3");
    push_warning(list, DiagnosticCode::unknown_key, "a", 7, "4");
    // Recorded after warning "4" for the same file and line, but shown before it, since errors
    // precede warnings.
    push_error(list, DiagnosticCode::unknown_key, "a", 7, "5");
    // Paths compare by component: "a/z" sorts before "a-b" although '-' < '/' as bytes.
    push_error(list, DiagnosticCode::unknown_key, "a-b/c", 1, "6");
    push_error(list, DiagnosticCode::unknown_key, "a/z", 1, "7");
    // Forty findings with equal file, line and severity show that recording order settles ties;
    // with only a few, a sort that isn't stable could keep the order by chance.
    for (int i = 0; i < 40; ++i) {
        push_error(list, DiagnosticCode::invalid_field, "c", 1, "same " + std::to_string(i));
    }
    std::string order;
    for (const Diagnostic* d : sorted_diagnostics(list)) {
        if (d->message.starts_with("same")) continue;
        order += d->message;
    }
    EXPECT_EQ(order,
              "235476"
              "1");
    std::vector<std::string> same;
    for (const Diagnostic* d : sorted_diagnostics(list)) {
        if (d->message.starts_with("same")) same.push_back(d->message);
    }
    // Stops here on a wrong count, as the loop below indexes 40 elements without a check.
    ASSERT_EQ(same.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(same[i], "same " + std::to_string(i));
    // The list itself keeps its recording order.
    EXPECT_EQ(list.entries()[0].message, "1");
}

TEST(Diagnostics, TextForm) {
    struct Row {
        Diagnostic d;
        const char* text;
    };
    const Row rows[] = {
        {{Severity::error, DiagnosticCode::yaml_syntax, "bad", "reports/a.yml", 3, nullopt},
         "error[yaml-syntax]: reports/a.yml:3: bad"},
        {{Severity::warning, DiagnosticCode::unused_query, "unused", "r.yml", nullopt, nullopt},
         "warning[unused-query]: r.yml: unused"},
        {{Severity::error, DiagnosticCode::io_error, "gone", nullopt, 12, nullopt}, "error[io-error]: gone"},
    };
    for (const auto& row : rows) EXPECT_EQ(describe(row.d), row.text);
}

TEST(Diagnostics, JsonFormKeepsMemberOrderAndNulls) {
    Diagnostic bare{Severity::warning, DiagnosticCode::unused_timing, "m", nullopt, nullopt, nullopt};
    // Comparing the dumped text pins the order of the members, which comparing parsed objects
    // might not. A missing file or line is written as null, so readers find the same five members
    // each time.
    EXPECT_EQ(diagnostic_json(bare).dump(),
              R"({"severity":"warning","code":"unused-timing","message":"m","file":null,"line":null})");
    Diagnostic full{Severity::error, DiagnosticCode::invalid_field, "m", "a/b.yml", 9, nullopt};
    EXPECT_EQ(diagnostic_json(full).dump(),
              R"({"severity":"error","code":"invalid-field","message":"m","file":"a/b.yml","line":9})");
}

TEST(Diagnostics, FormattingPushes) {
    Diagnostics list;
    // This function puts the package name in backticks itself; the others below get a subject that
    // is already quoted, such as "output `xlsx`".
    push_plugin_package_error(list, "dependencies.yml", 4, "pg", "no version");
    // Template and output option errors take no line, so their text goes from the file straight to
    // the message.
    push_template_error(list, "r.yml", "output `xlsx`", "no `file:`");
    push_output_option_error(list, "r.yml", "output `csv`", "bad `delimiter`");
    push_source_error(list, "src.yml", 7, "source `raw`", "no `tables:`");
    std::vector<std::string> texts;
    for (const auto& d : list) texts.push_back(diagnostic_text(d));
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "error[invalid-plugin-declaration]: dependencies.yml:4: plugin package `pg`: no version",
                  "error[invalid-template]: r.yml: output `xlsx`: no `file:`",
                  "error[invalid-output-option]: r.yml: output `csv`: bad `delimiter`",
                  "error[invalid-source]: src.yml:7: source `raw`: no `tables:`",
              }));
}

}  // namespace
}  // namespace kiv
