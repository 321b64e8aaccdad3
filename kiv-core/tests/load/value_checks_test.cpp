/*
 * Calls the loader's small checks one by one, without loading a project: finding a key's line,
 * timezone and locale values, fields of a wrong kind, noted profiles, kept file texts and `var()`
 * uses without a value. Most of them return a result and add to a `Diagnostics` passed in. The
 * tests therefore compare both, making several calls on one `Diagnostics` and then checking that
 * just the bad ones left a text, in call order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/load/field_helpers.h"
#include "kiv-core/src/load/key_line.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/load/project_texts.h"
#include "kiv-core/src/load/var_references.h"
#include "kiv-core/src/project/value_checks.h"
#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the order in which the findings were added; nothing is sorted here, unlike in the findings
// of a loaded project.
std::string texts(const Diagnostics& diagnostics) {
    std::vector<std::string> out;
    for (const Diagnostic& d : diagnostics) out.push_back(diagnostic_text(d));
    return lines(out);
}

// Builds a field as the reader would hand it over when the value has the expected kind. The line
// matters only if a check reports the field.
template <typename T>
Given<T> given(T value, std::uint64_t line) {
    return Located<Loose<T>>{std::move(value), line, 1};
}
template <typename T>
Given<T> wrong_kind(std::string_view found, std::uint64_t line) {
    return Located<Loose<T>>{std::unexpected(KeptError{"expected something else", found, line}), line, 1};
}

// The search works on the raw text and not on parsed YAML, so these cases fix what reads as a key.
// Lines count from 1, and no match gives `std::nullopt`.
TEST(KeyLine, FindsTheFirstLineThatReadsAsTheKey) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> line;
    };
    // List dashes, quotes and space before the colon may surround the key. A dash without a space
    // after it belongs to the name, so `-packages` is another key, as is `packagesx`. The colon is
    // required, and the key has to be the first thing on its line, which rules out `note:
    // packages: none`. Windows line ends and a last line without a line break don't disturb the
    // count.
    const Case cases[] = {
        {"a: 1\n  - \"packages\" :\n", 2},
        {"- - 'packages': x\n", 1},
        {"packagesx: 1\npackages  :\n", 2},
        {"-packages: 1\n", std::nullopt},
        {"note: packages: none\n", std::nullopt},
        {"a: 1\r\nb: 2\r\npackages:\r\n", 3},
        {"x:\n  packages: 1\npackages: 2\n", 2},  // indentation is not looked at
        {"\xc2\xa0\xe3\x80\x80packages:\n", 1},   // Unicode white space before the key
        {"packages", std::nullopt},
        {"", std::nullopt},
        {"a: 1\npackages:", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(find_key_line(c.text, "packages"), c.line) << c.text;
}

// For these two checks `std::nullopt` as the value means that something other than a string was
// given, so it is a finding and not an absent field. The last argument opens the message and tells
// the reader which setting is meant.
TEST(ValueChecks, TimezoneAndLocale) {
    Diagnostics d;
    const OptionalFile file = std::filesystem::path("reports/r.yml");
    EXPECT_EQ(check_timezone_value(d, "Australia/Sydney", file, 3, "`timezone`"), "Australia/Sydney");
    EXPECT_EQ(check_timezone_value(d, std::nullopt, file, 4, "report `r`: `timezone`"), std::nullopt);
    EXPECT_EQ(check_timezone_value(d, "Mars/Base", file, 5, "`+timezone`"), std::nullopt);
    // Names are compared with case: `utc` is refused while the message itself offers `UTC`.
    EXPECT_EQ(check_timezone_value(d, "utc", file, 6, "`timezone`"), std::nullopt);
    EXPECT_EQ(check_locale_value(d, "de-DE", file, 7, "`locale`"), "de-DE");
    EXPECT_EQ(check_locale_value(d, std::nullopt, file, 8, "Set `s`: `locale`"), std::nullopt);
    // Without a line the finding names the file alone, as the last expected text shows.
    EXPECT_EQ(check_locale_value(d, "xx-YY", file, std::nullopt, "`locale`"), std::nullopt);
    EXPECT_EQ(
        texts(d),
        lines(
            {"error[invalid-timezone]: reports/r.yml:4: report `r`: `timezone` must be a string, an IANA "
             "timezone name such as `Australia/Sydney`",
             "error[invalid-timezone]: reports/r.yml:5: `+timezone`: `Mars/Base` isn't a timezone; use an "
             "IANA name such as `UTC` or `Australia/Sydney`",
             "error[invalid-timezone]: reports/r.yml:6: `timezone`: `utc` isn't a timezone; use an IANA name "
             "such as `UTC` or `Australia/Sydney`",
             "error[invalid-locale]: reports/r.yml:8: Set `s`: `locale` must be a string, a locale such as "
             "`de-DE`",
             "error[invalid-locale]: reports/r.yml: `locale`: unknown locale `xx-YY`; use a language KIV "
             "knows (en, de, fr, it, es, nl, pt, sv, da, nb, no, fi, pl, cs, ja, zh, ko), optionally with a "
             "region (`de-DE`)"}));
}

// An absent string field gives nothing and no finding; one of a wrong kind gives nothing and a
// finding. The map check returns an empty map in the wrong-kind cases, so a caller can go on with
// the result without asking whether it was valid.
TEST(ValueChecks, StringAndMapFields) {
    Diagnostics d;
    const OptionalFile file = std::filesystem::path("reports/r.yml");
    EXPECT_EQ(string_field(d, file, given<std::string>("text", 2), "description"), "text");
    EXPECT_EQ(string_field(d, file, std::nullopt, "description"), std::nullopt);
    EXPECT_EQ(string_field(d, file, wrong_kind<std::string>("a list", 3), "description"), std::nullopt);
    EXPECT_EQ(map_field(given(Json::object(), 4), d, file, "meta"), Json::object());
    EXPECT_EQ(map_field(given(Json{{"a", 1}}, 4), d, file, "meta"), (Json{{"a", 1}}));
    EXPECT_EQ(map_field(wrong_kind<Json>("a list", 5), d, file, "meta"), Json::object());
    EXPECT_EQ(map_field(wrong_kind<Json>("a list", 0), d, file, "+meta"), Json::object());
    EXPECT_EQ(texts(d), lines({"error[invalid-field]: reports/r.yml:3: `description` must be a string",
                               "error[invalid-field]: reports/r.yml:5: `meta` must be a map",
                               "error[invalid-field]: reports/r.yml: `+meta` must be a map"}));
}

// The function reports whenever it is called and doesn't ask whether the document has the key: the
// second document has just `note`, and still gets a finding. Deciding that the key is there is up
// to the caller.
TEST(ValueChecks, MovedPluginKeyPointsAtTheKeysLineInTheText) {
    Diagnostics d;
    auto at_line_7 =
        parse_yaml_document("a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\nformats: [csv]\n", "packages.yml", d);
    // `formats:` appears here inside a quoted value and not at the start of a line, so no key line
    // is found and the finding goes without one.
    auto quoted = parse_yaml_document("note: \"formats: none\"\n", "dependencies.yml", d);
    ASSERT_TRUE(at_line_7 && quoted);
    report_moved_plugin_key(*at_line_7, "formats", d);
    report_moved_plugin_key(*quoted, "formats", d);
    const std::string moved =
        "`formats:` no longer declares plugins: list plugin packages under `plugins:` instead (e.g. "
        "`plugins: "
        "[duckdb, object_store]`)";
    EXPECT_EQ(texts(d), lines({"error[moved-plugin-declaration]: packages.yml:7: " + moved,
                               "error[moved-plugin-declaration]: dependencies.yml: " + moved}));
}

// The first place noted is the one a later message can point to, so a second note of the same name
// must not replace it. Names holding `{{` or `{%` are known only after rendering and are left out,
// which is why one connection remains after four calls.
TEST(ProfileRefs, FirstPlaceStaysAndTemplatedNamesAreNotNoted) {
    ProfileRefs refs;
    note_connection_profile(refs, "warehouse", std::filesystem::path("a.yml"), 3);
    note_connection_profile(refs, "warehouse", std::filesystem::path("b.yml"), 9);
    note_connection_profile(refs, "{{ var('db') }}", std::filesystem::path("a.yml"), 4);
    note_connection_profile(refs, "db_{% if x %}a{% endif %}", std::nullopt, std::nullopt);
    note_destination_profile(refs, "mail", std::filesystem::path("c.yml"));
    note_destination_profile(refs, "mail", std::filesystem::path("d.yml"));
    ASSERT_EQ(refs.connections.size(), 1U);
    EXPECT_EQ(refs.connections.at("warehouse").file, std::filesystem::path("a.yml"));
    EXPECT_EQ(refs.connections.at("warehouse").line, 3U);
    ASSERT_EQ(refs.destinations.size(), 1U);
    // A destination keeps just its file, while a connection keeps file and line.
    EXPECT_EQ(refs.destinations.at("mail"), std::filesystem::path("c.yml"));
}

// Deleting and rewriting files between the reads is what shows whether a text comes from memory or
// from disk, so the order of the steps matters. Successful reads are kept; failed ones are tried
// again.
TEST(ProjectTexts, AFileIsReadOnceAndNotUtf8GivesNothing) {
    TempProject p;
    p.file("reports/a.sql", "select 1")
        .file("reports/bad.sql", "caf\xe9")
        .file("reports/kept.yml", "on disk");
    // The texts are held through a shared pointer because `ProjectTexts` and the test both use the
    // same store, and a text read through one has to be visible through the other.
    const auto files = std::make_shared<FileTexts>();
    ProjectTexts texts(p.root(), files);
    // A null pointer means that the text couldn't be had. Copying into an optional lets the checks
    // compare the content and the failure in the same way.
    const auto text_of = [&](const std::string& path) -> std::optional<std::string> {
        const std::string* text = texts.read_project_text(path);
        return text ? std::optional(*text) : std::nullopt;
    };
    EXPECT_EQ(text_of("reports/a.sql"), "select 1");
    // With the file gone from disk, the next read can succeed only from the kept text.
    std::filesystem::remove(p.path("reports/a.sql"));
    EXPECT_EQ(text_of("reports/a.sql"), "select 1");
    // The template environments that share the files read the same text, not the disk again.
    EXPECT_EQ(**files->read(p.path("reports/a.sql")), "select 1");
    // The byte `\xe9` at the end opens a UTF-8 sequence that is never completed, so the file
    // exists but has no usable text.
    EXPECT_EQ(text_of("reports/bad.sql"), std::nullopt);
    EXPECT_EQ(text_of("reports/missing.sql"), std::nullopt);
    // Nothing was kept for a file that could not be read: it is read once it is there.
    p.file("reports/missing.sql", "select 2");
    EXPECT_EQ(text_of("reports/missing.sql"), "select 2");
    // Bytes that a reader of its own kept are read from memory; a text kept already stays.
    files->keep(p.path("reports/kept.yml"), "as read");
    files->keep(p.path("reports/kept.yml"), "read again");
    EXPECT_EQ(text_of("reports/kept.yml"), "as read");
}

TEST(ValueChecks, VarReferencesWithoutAValueInReach) {
    const std::string text =
        "select {{ var('region') }}, {{ var('region') }}, {{ var('region', 'eu') }}, {{ env_var('NOT_SET') "
        "}}\n"
        "from t where a = {{ var('a') }} and b = {{ var('b') }}";
    const std::string unresolved =
        "has no value for report `r`, Set `s` (checked --var, Set, report, folder and project vars) and no "
        "default";
    // `vars` holds the values in reach of the report and `given` just the names set by --var; a
    // name found in either one counts. With `region` and `a` in `given`, `b` is the one left to
    // report.
    struct Case {
        std::string label;
        Json vars;
        std::set<std::string, std::less<>> given;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The same call twice on one line is one finding.
        {"nothing in reach",
         Json::object(),
         {},
         lines({"error[unresolved-var]: reports/q.sql:11: `var('region')` " + unresolved,
                "error[unresolved-var]: reports/q.sql:12: `var('a')` " + unresolved,
                "error[unresolved-var]: reports/q.sql:12: `var('b')` " + unresolved})},
        // A variable set to null counts as given.
        {"from vars and --var", Json{{"region", nullptr}, {"a", 1}}, {"b"}, ""},
        {"--var alone",
         Json::object(),
         {"region", "a"},
         lines({"error[unresolved-var]: reports/q.sql:12: `var('b')` " + unresolved})},
    };
    for (const Case& c : cases) {
        // A new `Diagnostics` for each case keeps the findings of one from showing up in the next.
        Diagnostics d;
        check_var_references(d, std::filesystem::path("reports/q.sql"), text, 10, c.vars, c.given,
                             "report `r`, Set `s`");
        EXPECT_EQ(texts(d), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace kiv::testing
