/*
 * Pins the table of diagnostic codes and the path from a code to the exit status of the process. A
 * code is reached by index or by name, has a summary, an explanation and a kind, and the kind
 * gives the exit code. The tests share no state and can run in any order. Positions, names, texts
 * and the table's size are written out as literals, so adding, moving or rewording a code can mean
 * editing them here too.
 */
#include "kiv-core/src/config/codes.h"

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Codes, TableHasUniqueKebabCaseNamesAndFullSentences) {
    // `regex_match` has to cover the whole name, so a digit, a capital, or a leading, trailing or
    // doubled hyphen fails.
    const std::regex kebab("[a-z]+(-[a-z]+)*");
    // The file name form needs the space after `.yml`: "profiles.yml uses the old ..." passes by
    // it, while any other lower-case first word fails.
    const std::regex sentence_start("^([A-Z`]|[a-z_]+\\.yml )");
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < diagnostic_code_count; ++i) {
        DiagnosticCode code = diagnostic_code_at(i);
        std::string name(code_name(code));
        EXPECT_TRUE(std::regex_match(name, kebab)) << name;
        // The set stores views, so it takes `code_name(code)` and not the local `name`, whose
        // characters are gone after each round.
        EXPECT_TRUE(names.insert(code_name(code)).second) << "twice: " << name;
        EXPECT_EQ(code_by_name(name), code) << name;
        std::string_view summary = code_summary(code);
        std::string_view explanation = code_explanation(code);
        // These two stop the test instead of going on, because `back()` further down is undefined
        // on an empty view.
        ASSERT_FALSE(summary.empty()) << name;
        ASSERT_FALSE(explanation.empty()) << name;
        // A sentence starts with a capital, a quoted name or a file name.
        EXPECT_TRUE(std::regex_search(std::string(summary), sentence_start)) << name;
        EXPECT_EQ(summary.back(), '.') << name;
        EXPECT_EQ(explanation.back(), '.') << name;
    }
    // The loop follows `diagnostic_code_count`, so only this literal notices that a code was added
    // or dropped.
    EXPECT_EQ(names.size(), 112u);
}

TEST(Codes, IndexNameAndKindOfEveryNonConfigCode) {
    struct Row {
        std::size_t index;
        const char* name;
        ErrorKind kind;
    };
    // Rows of kind `config` (0, 5 and 111) are here to pin the name at that index. A code inserted
    // in the middle of the table shifts the later indexes, and the name check of the rows after it
    // fails.
    const Row rows[] = {
        {0, "yaml-syntax", ErrorKind::config},
        {1, "io-error", ErrorKind::internal},
        {2, "project-file-missing", ErrorKind::usage},
        {5, "unknown-key", ErrorKind::config},
        {44, "unmanaged-side-effect", ErrorKind::refused},
        {66, "unknown-source", ErrorKind::usage},
        {67, "ambiguous-selector", ErrorKind::usage},
        {68, "invalid-selector", ErrorKind::usage},
        {69, "selector-matches-nothing", ErrorKind::usage},
        {85, "run-failed", ErrorKind::internal},
        {86, "run-cancelled", ErrorKind::cancelled},
        {87, "run-in-progress", ErrorKind::refused},
        {88, "run-timed-out", ErrorKind::timed_out},
        {89, "connection-failed", ErrorKind::connection},
        {90, "query-failed", ErrorKind::query},
        {93, "format-failed", ErrorKind::plugin},
        {94, "delivery-failed", ErrorKind::delivery},
        {100, "undeclared-plugin", ErrorKind::plugin},
        {101, "plugin-not-installed", ErrorKind::plugin},
        {102, "plugin-not-found", ErrorKind::plugin},
        {103, "plugin-install-failed", ErrorKind::plugin},
        {104, "options-unchecked", ErrorKind::plugin},
        {111, "package-name-clash", ErrorKind::config},
    };
    std::set<std::size_t> listed;
    for (const auto& row : rows) {
        EXPECT_EQ(code_name(diagnostic_code_at(row.index)), row.name);
        EXPECT_EQ(code_kind(diagnostic_code_at(row.index)), row.kind) << row.name;
        listed.insert(row.index);
    }
    // Indexes without a row must be of kind `config`: 3 isn't listed, so it is checked here. A new
    // code of another kind therefore fails until it gets its own row above.
    for (std::size_t i = 0; i < diagnostic_code_count; ++i) {
        if (listed.count(i) == 0) {
            EXPECT_EQ(code_kind(diagnostic_code_at(i)), ErrorKind::config)
                << code_name(diagnostic_code_at(i));
        }
    }
}

TEST(Codes, GivenTextsAreKeptVerbatim) {
    EXPECT_EQ(code_summary(DiagnosticCode::yaml_syntax), "A YAML file doesn't parse.");
    EXPECT_EQ(code_explanation(DiagnosticCode::io_error),
              "KIV couldn't read a file it found (permissions, a broken link, a file that "
              "vanished). The message has the operating system's reason.");
    EXPECT_EQ(code_summary(DiagnosticCode::profiles_sources_renamed),
              "profiles.yml uses the old `sources:` section.");
    EXPECT_EQ(code_explanation(DiagnosticCode::invalid_plugin_declaration),
              "Each entry is a package name, `name: \"<version>\"`, or a map with `name:` and "
              "one of `github:`, `local:`, `registry:`.");
    EXPECT_EQ(code_explanation(DiagnosticCode::duplicate_source_column),
              "Column names are unique within a table, compared case-insensitively.");
    EXPECT_EQ(code_summary(DiagnosticCode::run_timed_out), "The run took longer than its timeout.");
}

TEST(Codes, ByNameMatchesWholeNameExactly) {
    EXPECT_EQ(code_by_name("yaml-syntax"), DiagnosticCode::yaml_syntax);
    EXPECT_EQ(code_by_name("package-name-clash"), DiagnosticCode::package_name_clash);
    // The misses cover other capitals, a prefix of a real name, a trailing space and the empty
    // name; each gives no code rather than the nearest one.
    for (const char* miss : {"YAML-SYNTAX", "Yaml-syntax", "yaml", "yaml-syntax ", "", "package-name"}) {
        EXPECT_EQ(code_by_name(miss), std::nullopt) << miss;
    }
}

TEST(Codes, KindsTextsAndExitCodes) {
    struct Row {
        ErrorKind kind;
        const char* text;
        int exit_code;
    };
    const Row rows[] = {
        {ErrorKind::usage, "usage", 2},           {ErrorKind::config, "config", 2},
        {ErrorKind::plugin, "plugin", 2},         {ErrorKind::refused, "refused", 2},
        {ErrorKind::connection, "connection", 1}, {ErrorKind::auth, "auth", 1},
        {ErrorKind::query, "query", 1},           {ErrorKind::delivery, "delivery", 1},
        {ErrorKind::internal, "internal", 1},     {ErrorKind::cancelled, "cancelled", 130},
        {ErrorKind::timed_out, "timed_out", 124},
    };
    // Each row is checked in both directions, kind to text and text to kind, so the two functions
    // can't drift apart.
    for (const auto& row : rows) {
        EXPECT_EQ(error_kind_text(row.kind), row.text);
        EXPECT_EQ(parse_error_kind(row.text), row.kind);
        EXPECT_EQ(exit_code_of(row.kind), row.exit_code) << row.text;
    }
    // Kinds are spelled with an underscore, unlike code names such as `run-timed-out`; the
    // hyphenated spelling isn't accepted as a second form.
    EXPECT_EQ(parse_error_kind("timed-out"), std::nullopt);
}

TEST(Codes, PluginSuppliedCodesKeepTheirTextAndKind) {
    ErrorCode auth = plugin_error_code("postgres/auth-failed", "auth");
    EXPECT_EQ(error_code_name(auth), "postgres/auth-failed");
    EXPECT_EQ(error_kind_of(auth), ErrorKind::auth);
    // A plugin names its kind as text. With no kind, or one that doesn't parse, such as "Auth"
    // with a capital, the error counts as `internal`, which exits with 1.
    EXPECT_EQ(error_kind_of(plugin_error_code("x", std::nullopt)), ErrorKind::internal);
    EXPECT_EQ(error_kind_of(plugin_error_code("x", "Auth")), ErrorKind::internal);
    // A built-in code converts to `ErrorCode` too, so the same functions serve both sorts:
    // `run_cancelled` has kind `cancelled`, and that exits with 130.
    ErrorCode built_in = DiagnosticCode::run_cancelled;
    EXPECT_EQ(error_code_name(built_in), "run-cancelled");
    EXPECT_EQ(exit_code_of(error_kind_of(built_in)), 130);
}

}  // namespace
}  // namespace kiv
