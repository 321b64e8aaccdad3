// The registry index: every fault its reader names, the addresses an index may name, where it is
// fetched from, and the lookups in it.
#include <gtest/gtest.h>

#include "kiv-core/src/registry/package_lookup.h"
#include "kiv-core/src/registry/plugin_index.h"
#include "kiv-core/src/registry/registry_url.h"
#include "kiv-core/tests/temp_folder.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {
namespace {

// A document with one package whose one version has the given artifact.
std::string with_artifact(const std::string& artifact) {
    return R"({"schema": 2, "plugins": [{"name": "pg", "versions": [{"version": "1.0.0", "artifacts": {"linux-x86_64": )" +
           artifact + "}}]}]}";
}

// Positions point at the character where the reader gave up. A missing field is noticed at the
// closing brace of its object: `{"plugins": []}` is 15 characters long, so the missing `schema` is
// reported at column 15. A bad value is reported where it ends: on its third line, `"v1.0.0"`
// closes at column 49.
TEST(RegistryIndex, EachFaultIsNamedWithWhereReadingStopped) {
    struct Case {
        std::string document;
        // The text expected right after the fixed opening of the message. It is compared as a
        // prefix, so a case may leave out the position when that adds nothing.
        std::string fault;
    };
    // The cases go through missing fields, repeated ones, wrong types, numbers outside u32
    // (4294967296 is one more than its maximum), malformed names and versions, and text that isn't
    // plain JSON. A comment is refused both after the document and inside it, with a different
    // fault for each place.
    const Case cases[] = {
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
        {with_artifact(R"({"url": "u", "sha256": "", "sha256": ""})"), "duplicate field `sha256`"},
        {"[]", "invalid type: sequence, expected struct Index at line 1 column 1"},
        {R"({"schema": 1, "plugins": {}})", "invalid type: map, expected a sequence"},
        {R"({"schema": 1, "plugins": ["pg"]})", "invalid type: string \"pg\", expected struct RawPackage"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [null]}]})",
         "invalid type: null, expected struct IndexVersion"},
        {with_artifact("\"https://x/a\""), "invalid type: string \"https://x/a\", expected struct Artifact"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0", "artifacts": []}]}]})",
         "invalid type: sequence, expected a map"},
        {R"({"schema": 4294967296, "plugins": []})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"schema": 1, "plugins": [{"name": "a", "versions": [{"version": "1.0.0", "protocol": -1, "artifacts": {}}]}]})",
         "invalid value: integer `-1`, expected u32"},
        {with_artifact(R"({"url": "u", "sha256": null})"), "invalid type: null, expected a string"},
        {with_artifact(R"({"url": null})"), "invalid type: null, expected a string"},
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
        // The second argument says where the text came from; nothing is read from it. It appears
        // in the message, and it also decides which artifact addresses are allowed.
        auto refused = parse_plugin_index(c.document, "/r/packages.json");
        // This has to be an ASSERT: the next check reads `error()`, which a successful parse
        // doesn't have.
        ASSERT_FALSE(refused) << c.document;
        EXPECT_TRUE(refused.error().message.starts_with(
            "the plugin registry at /r/packages.json isn't a valid index: " + c.fault))
            << refused.error().message;
    }
}

// The counterpart of the fault test: what the reader tolerates. Unknown fields are skipped whole,
// optional fields may be absent, and `kind` may also be null.
TEST(RegistryIndex, SkipsWhatItDoesNotKnowAndTakesEveryValidSchema) {
    // The two ends of the u32 range and an ordinary value. The reader accepts each of them instead
    // of insisting on one schema number.
    for (const char* schema : {"0", "1", "4294967295"}) {
        // `schema` comes after `plugins` here, and blanks surround the document: neither the order
        // of the fields nor outer whitespace matters.
        auto index =
            parse_plugin_index(std::string(R"( {"plugins": [], "schema": )") + schema + "}\n\t", "idx");
        ASSERT_TRUE(index) << index.error().message;
        EXPECT_TRUE(index->plugins.empty());
    }
    // Unknown fields hold familiar names on purpose. The `name` with value 7 inside `other` must
    // neither count as a second `name` of the package nor fail the check that a name is a string.
    auto index = parse_plugin_index(
        R"({"schema": 2, "extensions": {"any": [1, {"x": null}]}, "plugins": [
             {"name": "pg", "kind": null, "other": {"name": 7}, "versions": [
               {"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": "a", "size": 3, "sha256_url": null},
                                                  "linux-x86_64": {"url": "b", "sha256": "ab"}}}]},
             {"name": "pg", "description": "second", "versions": []}]})",
        "idx");
    ASSERT_TRUE(index) << index.error().message;
    // Two packages of the same name are both kept, in the order written; only a repeated field
    // within one object is a fault.
    ASSERT_EQ(index->plugins.size(), 2u);
    const RegistryPackage& pg = index->plugins[0];
    // A null `kind` counts as absent, so the package lists no plugin, although it has a name.
    EXPECT_TRUE(pg.provides.empty());
    EXPECT_EQ(pg.description, "");
    ASSERT_EQ(pg.versions.size(), 1u);
    // An absent `protocol` reads as 0, just as an absent `description` reads as an empty string.
    EXPECT_EQ(pg.versions[0].protocol, 0u);
    // A platform written twice keeps its last artifact.
    EXPECT_EQ(pg.versions[0].artifacts.at("linux-x86_64"), (Artifact{"b", "ab", std::nullopt, std::nullopt}));

    // The result points into the index itself, so it must not outlive it. Of the two packages
    // called `pg` the first is returned, and the comparison respects case.
    EXPECT_EQ(find_registry_package(*index, "pg"), &index->plugins[0]);
    EXPECT_EQ(find_registry_package(*index, "PG"), nullptr);
}

// A package can carry a plugin through its `provides` list or through its own name and `kind`. The
// lookup has to consider both and ignore which kind the plugin is.
TEST(RegistryIndex, TellsWhichPackagesCarryAPluginName) {
    auto index = parse_plugin_index(R"({"schema": 2, "plugins": [
        {"name": "office", "provides": ["format/xlsx", "source/sheet"], "versions": []},
        {"name": "xlsx", "kind": "destination", "versions": []},
        {"name": "csv", "kind": "format", "versions": []}]})",
                                    "idx");
    ASSERT_TRUE(index) << index.error().message;
    // `office` matches through `format/xlsx` and the second package through its own name. Results
    // keep the order of the index and point into it.
    EXPECT_EQ(collect_package_names(*index, "xlsx"),
              (std::vector<const RegistryPackage*>{&index->plugins[0], &index->plugins[1]}));
    // Names are compared whole: `source/sheet` is provided, but `sheets` finds nothing.
    EXPECT_TRUE(collect_package_names(*index, "sheets").empty());
}

// What an artifact may name depends on where the index came from. https is accepted from a web
// index and plain http when the host is this machine, while a local path needs an index that is
// itself a local path. An index served from `localhost` over http counts as a web one here, so its
// `file:` address is refused.
TEST(RegistryIndex, AnIndexNamesOnlyAddressesItMay) {
    struct Case {
        std::string location;
        std::string artifact;
        // Empty when the index must be accepted.
        std::optional<std::string> fault;
    };
    const Case cases[] = {
        {"https://r.example/packages.json",
         R"({"url": "https://d.example/pg.tgz", "sha256_url": "https://d/s"})",
         {}},
        {"https://r.example/packages.json", R"({"url": "http://127.0.0.1:8000/pg.tgz"})", {}},
        {"https://r.example/packages.json", R"({"url": "http://d.example/pg.tgz"})",
         "`http://d.example/pg.tgz` must be an https address (plain http only on this machine)"},
        {"https://r.example/packages.json",
         R"({"url": "https://d/pg.tgz", "sha256_url": "http://u:p@d/s?t=1"})",
         "`http://*****@d/s?*****` must be an https address (plain http only on this machine)"},
        {"https://r.example/packages.json", R"({"url": "/etc/passwd"})",
         "`/etc/passwd` is a local path, which only an index on this machine may name"},
        {"http://localhost:8000/packages.json", R"({"url": "file:///etc/passwd"})",
         "`file:///etc/passwd` is a local path, which only an index on this machine may name"},
        {"https://r.example/packages.json", R"({"url": "HTTPS://d.example/pg.tgz"})",
         "`HTTPS://d.example/pg.tgz` is a local path, which only an index on this machine may name"},
        {"/srv/registry/packages.json",
         R"({"url": "/srv/registry/pg.tgz", "sha256_url": "file:///srv/s"})",
         {}},
        {"/srv/registry/packages.json", R"({"url": "ftp://d.example/pg.tgz"})",
         "`ftp://d.example/pg.tgz` must be an https address (plain http only on this machine)"},
    };
    for (const Case& c : cases) {
        auto index = parse_plugin_index(with_artifact(c.artifact), c.location);
        if (!c.fault) {
            // gtest evaluates what follows `<<` only when the check fails, so `error()` isn't
            // touched on an index that was accepted.
            EXPECT_TRUE(index) << index.error().message;
            continue;
        }
        ASSERT_FALSE(index) << c.artifact;
        // The fault is looked for anywhere in the message and must be followed by a position,
        // whose column is left open. Addresses are therefore checked while the document is being
        // read, not in a later pass that would no longer know the place.
        EXPECT_TRUE(index.error().message.find(c.fault.value() + " at line 1 column ") != std::string::npos)
            << index.error().message;
    }
}

TEST(RegistryIndex, IsFetchedFromTheWebOrFromDisk) {
    NetworkEnvironment environment;
    const std::string document =
        R"({"schema": 2, "plugins": [{"name": "pg", "kind": "source", "versions": []}]})";
    // `/none.json` is left out of the map so that asking for it gives a 404. The body `{` is valid
    // up to the point where it ends, which makes the reader fail at column 1.
    FakeHttpServer server({{"/packages.json", {{.body = document}}}, {"/broken.json", {{.body = "{"}}}});
    TempFolder folder;
    write_file(folder / "packages.json", document);

    // The same document is served and stored on disk, so both ways of loading must give the same
    // index. The variable is set before each load because the location is taken from it.
    for (const std::string& location : {server.url("/packages.json"), (folder / "packages.json").string()}) {
        environment.set("KIV_REGISTRY_URL", location);
        auto index = load_default_registry_index();
        ASSERT_TRUE(index) << index.error().message;
        ASSERT_EQ(index->plugins.size(), 1u);
        // A package without `provides` is given one plugin made of its `kind` and its name, here
        // `source/pg`.
        EXPECT_EQ(index->plugins[0].provides, (std::vector<PluginId>{{PluginKind::source, "pg"}}));
    }
    // A failed transfer says so unchanged; a broken document names the address as given, masked.
    auto missing = fetch_plugin_index(server.url("/none.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "can't download " + server.url("/none.json") + ": HTTP 404");
    // The query is sent to show that it doesn't reach the message: the text after `?` is replaced
    // by `*****`, while the path stays readable.
    auto broken = fetch_plugin_index(server.url("/broken.json?key=secret"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message,
              "the plugin registry at " + server.url("/broken.json?*****") +
                  " isn't a valid index: EOF while parsing an object at line 1 column 1");
    // This file is never written. A location without a web scheme is opened as a file, so the
    // failure carries the system's own text instead of an HTTP status.
    const std::string local = (folder / "gone.json").string();
    auto gone = fetch_plugin_index(local);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "can't read " + local + ": No such file or directory");

    // An empty variable means the built-in default, not an empty location. This comes last because
    // it replaces the location set above.
    environment.set("KIV_REGISTRY_URL", "");
    EXPECT_EQ(registry_url(), default_registry_url());
}

TEST(RegistryIndex, PlainHttpIsAcceptedOnThisMachineAlone) {
    for (const char* address :
         {"https://r.example/p.json", "HTTPS://r.example/p.json", "/srv/p.json", "p.json",
          "file:///srv/p.json", "http://127.0.0.1:8000/p.json", "http://localhost/p.json",
          "http://[::1]:80/p.json", "http://127.8.0.1/p.json"})
        EXPECT_TRUE(is_accepted_registry_address(address)) << address;
    for (const char* address :
         {"http://r.example/p.json", "http://127.0.0.1.r.example/p.json", "http://localhost@r.example/p.json",
          "http://r.example\\@127.0.0.1/p.json", "ftp://127.0.0.1/p.json", "http://128.0.0.1/p.json"})
        EXPECT_FALSE(is_accepted_registry_address(address)) << address;
}

}  // namespace
}  // namespace kiv::testing
