// The registry index as read from a local file, and the hints it gives for findings about plugins
// that no declared package provides.
#include <gtest/gtest.h>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/plugins/plugin_hint.h"
#include "kiv-core/src/plugins/plugin_index.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {
namespace {

// The entry gives nothing but a version and one artifact with a `url`, so where it is spliced in
// below it also shows that `protocol`, `sha256` and `sha256_url` may be left out.
const std::string sound_version = R"({"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": "u"}}})";

TEST(PluginIndex, ReadsPackagesAndRefusesAnyFault) {
    // The document gathers the oddities that must still parse: the largest schema number a u32
    // holds, a repeated `name` inside the unread `x`, a null `kind` and a null `sha256_url`. The
    // table below refuses their near neighbours, such as a second `name` in the package itself, a
    // null `description` or a null `sha256`.
    auto index = parse_plugin_index(
        R"({"schema": 4294967295, "extensions": [1, 1], "plugins": [
              {"name": "pg", "kind": "source", "versions": [)" +
            sound_version + R"(], "x": {"name": 1, "name": 2}},
              {"name": "office", "kind": "source", "provides": ["format/xlsx"], "versions": []},
              {"name": "none", "kind": null, "description": "d", "versions": [
                 {"version": "2.0.0-rc.1+b", "protocol": 1, "artifacts": {
                    "a": {"url": "x", "sha256": "", "sha256_url": null}, "b": {"url": "y", "sha256_url": "z"}}}]}]}
           )",
        "idx");
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(index->schema, 4294967295u);
    ASSERT_EQ(index->plugins.size(), 3u);
    // Without a `provides` list a package stands for one plugin of its own kind and name: `pg` of
    // kind `source` gives source/pg.
    EXPECT_EQ(index->plugins[0].provides, (std::vector<PluginId>{{PluginKind::source, "pg"}}));
    // A `provides` list takes the place of the kind and name, so `office`, though its kind is
    // `source`, gives format/xlsx and no source/office.
    EXPECT_EQ(index->plugins[1].provides, (std::vector<PluginId>{{PluginKind::format, "xlsx"}}));
    // With neither a usable kind nor a list there's nothing to derive a plugin from, and the
    // package still parses.
    EXPECT_TRUE(index->plugins[2].provides.empty());
    EXPECT_EQ(index->plugins[2].versions.front().artifacts.at("b").sha256_url, "z");

    struct Case {
        std::string document;
        // The beginning of the text after the path. A case may stop before the position, or spell
        // it out where the position itself is what matters.
        std::string fault;
    };
    // Columns count from 1. A missing field is reported at the brace that closes its object: in
    // `{"plugins": []}` that is column 15. A value of the wrong form is reported at its last
    // character, so the `v1.0.0` on the third line of its document gives column 49, its closing
    // quote. An empty document gives column 0.
    const Case cases[] = {
        {"{}", "missing field `schema`"},
        {R"({"schema": 1})", "missing field `plugins`"},
        {R"({"schema": -1, "plugins": []})", "invalid value: integer `-1`, expected u32"},
        {R"({"schema": 1.5, "plugins": []})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"schema": "1", "plugins": []})", "invalid type: string \"1\", expected u32"},
        {R"({"schema": 1, "schema": 2, "plugins": []})", "duplicate field `schema`"},
        {R"({"schema": 1, "plugins": [{"name": "a", "kind": "sink", "versions": []}]})",
         "unknown variant `sink`, expected one of `source`, `format`, `destination`"},
        {R"({"schema": 1, "plugins": [{"name": "a", "description": null, "versions": []}]})",
         "invalid type: null, expected a string"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "v1.0.0", "artifacts": {}}]}]})",
         "`v1.0.0` isn't a semantic version"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0", "artifacts": {}}]}]})",
         "`1.0` isn't a semantic version"},
        {R"({"schema": 1, "plugins": [{"name": "a", "provides": ["xlsx"], "versions": []}]})",
         "`xlsx` isn't"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0", "artifacts": {"k": {}}}]}]})",
         "missing field `url`"},
        {R"({"schema": 1, "plugins": []} x)", "trailing characters at line 1 column 30"},
        {R"({"schema": 1, "plugins": [],})", "trailing comma at line 1 column 29"},
        {R"({"plugins": []})", "missing field `schema` at line 1 column 15"},
        {R"({"schema": 1, "plugins": [{"versions": []}]})", "missing field `name` at line 1 column 42"},
        {R"({"schema": 1, "plugins": [{"name": "a"}]})", "missing field `versions` at line 1 column 39"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"artifacts": {}}]}]})",
         "missing field `version` at line 1 column 70"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0"}]}]})",
         "missing field `artifacts` at line 1 column 73"},
        {R"({"schema": 1, "plugins": [{"name": "a", "name": "b", "versions": []}]})",
         "duplicate field `name`"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0", "protocol": 1, "protocol": 1,
            "artifacts": {}}]}]})",
         "duplicate field `protocol` at line 1 column 100"},
        {R"({"schema": 2, "plugins": [{"name": "pg", "versions": [{"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": "u", "sha256": "", "sha256": ""}}}]}]})",
         "duplicate field `sha256`"},
        {"[]", "invalid type: sequence, expected struct Index at line 1 column 1"},
        {R"({"schema": 1, "plugins": {}})", "invalid type: map, expected a sequence"},
        {R"({"schema": 1, "plugins": ["pg"]})", "invalid type: string \"pg\", expected struct RawPackage"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [null]}]})",
         "invalid type: null, expected struct IndexVersion"},
        {R"({"schema": 2, "plugins": [{"name": "pg", "versions": [{"version": "1.0.0", "artifacts": {"linux-x86_64": "https://x/a"}}]}]})",
         "invalid type: string \"https://x/a\", expected struct Artifact"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0", "artifacts": []}]}]})",
         "invalid type: sequence, expected a map"},
        {R"({"schema": 4294967296, "plugins": []})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0", "protocol": -1, "artifacts": {}}]}]})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"schema": 2, "plugins": [{"name": "pg", "versions": [{"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": "u", "sha256": null}}}]}]})",
         "invalid type: null, expected a string"},
        {R"({"schema": 2, "plugins": [{"name": "pg", "versions": [{"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": null}}}]}]})",
         "invalid type: null, expected a string"},
        {R"({"schema": 1, "plugins": [{"name": "a", "kind": 1, "versions": []}]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"schema": 1, "plugins": [{"name": "a", "provides": "format/x", "versions": []}]})",
         "invalid type: string \"format/x\", expected a sequence"},
        {R"({"schema": 1, "plugins": [{"name": "a", "provides": ["sink/x"], "versions": []}]})",
         "`sink/x` isn't `<kind>/<name>` (e.g. `destination/s3`) at line 1 column 61"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "01.0.0", "artifacts": {}}]}]})",
         "`01.0.0` isn't a semantic version"},
        {"{\"schema\": 1,\n \"plugins\": [\n  {\"name\": \"a\", \"versions\": [{\"version\": \"v1.0.0\", "
         "\"artifacts\": {}}]}]}",
         "`v1.0.0` isn't a semantic version: the major number can't start with `v` at line 3 column 49"},
        {R"({"schema": 1, "plugins": []} // note)", "trailing characters at line 1 column 30"},
        {R"({"schema": 1, /* note */ "plugins": []})", "key must be a string at line 1 column 15"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        // The second argument only labels the messages. The text comes from the case, and no file
        // has to exist under that path.
        auto refused = parse_plugin_index(c.document, "/r/packages.json");
        // The check must end the test when it fails, because the next statement reads the error,
        // which a successful parse doesn't have.
        ASSERT_FALSE(refused) << c.document;
        EXPECT_TRUE(refused.error().message.starts_with(
            "the plugin registry at /r/packages.json isn't a valid index: " + c.fault))
            << refused.error().message;
    }
}

// The finding carries its plugin as an id beside the message. The messages used below don't all
// name the plugin, so a hint has to be looked up by this id. The two empty values are the file and
// the line.
Diagnostic plugin_finding(PluginKind kind, std::string name, std::string message) {
    return Diagnostic{Severity::error, DiagnosticCode::undeclared_plugin, std::move(message), std::nullopt,
                      std::nullopt,    PluginId{kind, std::move(name)}};
}

TEST(PluginHint, EachCaseOfTheRegistryGivesItsHint) {
    // Each package sets up one outcome. `csv` provides a plugin of its own name, `office` is the
    // only provider of format/xlsx, `office` and `sheets` both provide source/sheet, and `smtp`
    // exists but never as a source.
    const auto index = parse_plugin_index(R"({"schema": 2, "plugins": [
        {"name": "csv", "kind": "format", "versions": []},
        {"name": "office", "provides": ["format/xlsx", "source/sheet"], "versions": []},
        {"name": "sheets", "provides": ["source/sheet"], "versions": []},
        {"name": "mail", "provides": ["destination/smtp", "format/smtp"], "versions": []},
        {"name": "mail2", "provides": ["format/smtp"], "versions": []}]})",
                                          "idx");
    ASSERT_TRUE(index) << index.error().message;
    struct Case {
        PluginKind kind;
        std::string name;
        std::string hint;
    };
    // The hint depends on how many packages provide the plugin asked for. A single one is named,
    // with an explanation when its name differs from the plugin's; several are listed in the
    // registry's order. With none, the text tells a name known under other kinds from a name that
    // the registry doesn't have at all.
    const Case cases[] = {
        {PluginKind::format, "csv", "add `csv` under `plugins:` in dependencies.yml, then run `kiv deps`"},
        {PluginKind::format, "xlsx",
         "the `xlsx` format is in the `office` package: add `office` under `plugins:` in dependencies.yml, "
         "then run "
         "`kiv deps`"},
        {PluginKind::source, "sheet",
         "add one of the packages that provide it under `plugins:` in dependencies.yml (`office`, `sheets`), "
         "then "
         "run `kiv deps`"},
        {PluginKind::source, "smtp",
         "`smtp` in KIV's plugin registry is a destination and format and format plugin, not a source"},
        {PluginKind::source, "duckdb",
         "KIV's plugin registry has no source plugin called `duckdb`; check the spelling"},
    };
    for (const Case& c : cases) {
        Diagnostics diagnostics;
        // The message holds two dashes to fix where the old hint begins. Everything after the
        // first one is replaced, so `old hint` and `older` both go and `uses it` stays.
        push_diagnostic(diagnostics, plugin_finding(c.kind, c.name, "uses it \u2014 old hint \u2014 older"));
        // This finding concerns no plugin, so its text must survive although it also contains a
        // dash.
        push_error(diagnostics, DiagnosticCode::yaml_syntax, std::nullopt, std::nullopt, "plain \u2014 kept");
        apply_plugin_hints(diagnostics, *index);
        // Hints are rewritten in place: no finding is added, dropped or moved, which lets the
        // checks below go by position.
        ASSERT_EQ(diagnostics.size(), 2u);
        EXPECT_EQ(diagnostics.entries()[0].message, "uses it \u2014 " + c.hint);
        EXPECT_EQ(diagnostics.entries()[1].message, "plain \u2014 kept");
    }
}

TEST(PluginHint, ALocalIndexIsReadAndAMissingOneChangesNothing) {
    TempFolder folder;
    write_file(folder / "packages.json",
               R"({"schema": 2, "plugins": [{"name": "pg", "kind": "source", "versions": []}]})");
    // The finding is built once and copied for each pass, so that every location starts from the
    // same generic hint and the last check has something to compare with.
    const Diagnostics before = [] {
        Diagnostics list;
        push_diagnostic(list, plugin_finding(PluginKind::source, "pg", "uses pg \u2014 generic"));
        return list;
    }();
    for (const std::string& location :
         {(folder / "packages.json").string(), "file://" + (folder / "packages.json").string()}) {
        ScopedEnvironment registry("KIV_REGISTRY_URL", location);
        Diagnostics diagnostics = before;
        // Unlike `apply_plugin_hints`, this call gets no index. It has to find one through
        // KIV_REGISTRY_URL, which is why the variable is set before it in each pass.
        format_plugin_hint(diagnostics);
        EXPECT_EQ(diagnostics.entries().front().message,
                  "uses pg \u2014 add `pg` under `plugins:` in dependencies.yml, then run `kiv deps`");
    }
    NetworkEnvironment network;
    // The server has no routes, so the URL below leads to no index, just as the path of a file
    // that was never written doesn't.
    FakeHttpServer server({});
    for (const std::string& location : {(folder / "gone.json").string(), server.url("/packages.json")}) {
        ScopedEnvironment registry("KIV_REGISTRY_URL", location);
        Diagnostics diagnostics = before;
        format_plugin_hint(diagnostics);
        // An index that can't be had is no finding of its own: the list keeps its one entry and
        // that entry keeps the generic hint.
        EXPECT_EQ(diagnostics.entries(), before.entries()) << location;
    }
}

}  // namespace
}  // namespace kiv::testing
