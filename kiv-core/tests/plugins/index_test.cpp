// The registry index: what its reader skips and keeps, the addresses an index may name, where it
// is fetched from, and the lookups in it. Its faults are in registry_plugin_hint_test.cpp.
#include <gtest/gtest.h>

#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/package_lookup.h"
#include "kiv-core/src/plugins/plugin_index.h"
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

TEST(RegistryIndex, SkipsWhatItDoesNotKnowAndTakesEveryValidSchema) {
    // The schema stands after `plugins` and white space surrounds the text, so neither key order
    // nor padding may matter. 4294967295 is the largest unsigned 32-bit value.
    for (const char* schema : {"0", "1", "4294967295"}) {
        auto index =
            parse_plugin_index(std::string(R"( {"plugins": [], "schema": )") + schema + "}\n\t", "idx");
        ASSERT_TRUE(index) << index.error().message;
        EXPECT_TRUE(index->plugins.empty());
    }
    // Unknown keys sit at three depths: `extensions`, `other` and `size`. The `name` inside
    // `other` is a number, so a reader that didn't skip the whole value would take it for the
    // package's name. `kind` and `sha256_url` are known keys whose null counts as absent.
    auto index = parse_plugin_index(
        R"({"schema": 2, "extensions": {"any": [1, {"x": null}]}, "plugins": [
             {"name": "pg", "kind": null, "other": {"name": 7}, "versions": [
               {"version": "1.0.0", "artifacts": {"linux-x86_64": {"url": "a", "size": 3, "sha256_url": null},
                                                  "linux-x86_64": {"url": "b", "sha256": "ab"}}}]},
             {"name": "pg", "description": "second", "versions": []}]})",
        "idx");
    ASSERT_TRUE(index) << index.error().message;
    ASSERT_EQ(index->plugins.size(), 2u);
    const RegistryPackage& pg = index->plugins[0];
    EXPECT_TRUE(pg.provides.empty());
    EXPECT_EQ(pg.description, "");
    ASSERT_EQ(pg.versions.size(), 1u);
    EXPECT_EQ(pg.versions[0].protocol, 0u);
    // A platform written twice keeps its last artifact.
    EXPECT_EQ(pg.versions[0].artifacts.at("linux-x86_64"), (Artifact{"b", "ab", std::nullopt, std::nullopt}));

    // Both packages are called `pg`, and the first in the index wins. The result points into the
    // index, so the index must outlive it.
    EXPECT_EQ(find_registry_package(*index, "pg"), &index->plugins[0]);
    EXPECT_EQ(find_registry_package(*index, "PG"), nullptr);
}

TEST(RegistryIndex, TellsWhichPackagesCarryAPluginName) {
    auto index = parse_plugin_index(R"({"schema": 2, "plugins": [
        {"name": "office", "provides": ["format/xlsx", "source/sheet"], "versions": []},
        {"name": "xlsx", "kind": "destination", "versions": []},
        {"name": "csv", "kind": "format", "versions": []}]})",
                                    "idx");
    ASSERT_TRUE(index) << index.error().message;
    // `office` matches through the part of `format/xlsx` after the slash, `xlsx` through its kind
    // and its own name. The kinds differ because the search is by plugin name alone; matches come
    // in index order.
    EXPECT_EQ(collect_package_names(*index, "xlsx"),
              (std::vector<const RegistryPackage*>{&index->plugins[0], &index->plugins[1]}));
    EXPECT_TRUE(collect_package_names(*index, "sheets").empty());
}

TEST(RegistryIndex, AnIndexNamesOnlyAddressesItMay) {
    struct Case {
        std::string location;
        std::string artifact;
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
            EXPECT_TRUE(index) << index.error().message;
            continue;
        }
        ASSERT_FALSE(index) << c.artifact;
        // The position must follow the expected text at once. The column is left open because it
        // shifts with the artifact's length.
        EXPECT_TRUE(index.error().message.find(c.fault.value() + " at line 1 column ") != std::string::npos)
            << index.error().message;
    }
}

TEST(RegistryIndex, IsFetchedFromTheWebOrFromDisk) {
    NetworkEnvironment environment;
    const std::string document =
        R"({"schema": 2, "plugins": [{"name": "pg", "kind": "source", "versions": []}]})";
    FakeHttpServer server({{"/packages.json", {{.body = document}}}, {"/broken.json", {{.body = "{"}}}});
    TempFolder folder;
    write_file(folder / "packages.json", document);

    for (const std::string& location : {server.url("/packages.json"), (folder / "packages.json").string()}) {
        environment.set("KIV_REGISTRY_URL", location);
        auto index = load_default_registry_index();
        ASSERT_TRUE(index) << index.error().message;
        ASSERT_EQ(index->plugins.size(), 1u);
        // The document has a `kind` but no `provides`: the package then provides one plugin of
        // that kind under its own name.
        EXPECT_EQ(index->plugins[0].provides, (std::vector<PluginId>{{PluginKind::source, "pg"}}));
    }
    // A failed transfer says so unchanged; a broken document names the address as given, masked.
    auto missing = fetch_plugin_index(server.url("/none.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "can't download " + server.url("/none.json") + ": HTTP 404");
    auto broken = fetch_plugin_index(server.url("/broken.json?key=secret"));
    ASSERT_FALSE(broken);
    // The body is the single character `{`, so the input ends at column 1. The query is masked
    // because it can carry a key, while the path stays readable.
    EXPECT_EQ(broken.error().message,
              "the plugin registry at " + server.url("/broken.json?*****") +
                  " isn't a valid index: EOF while parsing an object at line 1 column 1");
    const std::string local = (folder / "gone.json").string();
    auto gone = fetch_plugin_index(local);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "can't read " + local + ": No such file or directory");

    // A variable set to the empty text counts as not set, so the default address is used.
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
