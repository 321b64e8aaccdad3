// Plugin packages from GitHub releases: the listing page by page, which tags and assets make a
// version and an artifact, and the index of every kind of plugin source.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/packages/github_repository.h"
#include "kiv-core/src/plugins/github_index.h"
#include "kiv-core/src/plugins/github_releases.h"
#include "kiv-core/src/plugins/plugin_sources.h"
#include "kiv-core/tests/temp_folder.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {
namespace {

using Json = nlohmann::ordered_json;

// The address is the same fixed prefix plus the asset's name that `asset_url` builds, so a test
// can work out the expected artifact from a file name alone. The two must change together. `name`
// is copied into the first field, not moved, because the second field still reads it.
GithubRelease release(std::string tag, std::vector<std::string> asset_names, bool draft = false) {
    GithubRelease made{std::move(tag), draft, {}};
    for (std::string& name : asset_names) made.assets.push_back({name, "https://api.example/assets/" + name});
    return made;
}

std::string asset_url(const std::string& name) { return "https://api.example/assets/" + name; }

// Gives `count` releases without assets, tagged from `v1.0.<first>` upwards: `releases_json(3)`
// holds v1.0.0, v1.0.1 and v1.0.2. The `id` has no counterpart in `GithubRelease`, so a listing
// that succeeds also shows that a field the reader has no use for doesn't fail it.
Json releases_json(std::size_t count, std::size_t first = 0) {
    Json page = Json::array();
    for (std::size_t i = first; i < first + count; ++i)
        page.push_back({{"tag_name", "v1.0." + std::to_string(i)},
                        {"draft", false},
                        {"assets", Json::array()},
                        {"id", i}});
    return page;
}

TEST(GithubRepository, IsTwoPlainParts) {
    // Dots are fine inside a part, and even two at its start as in `..x`; what the next list
    // refuses is a part that is nothing but `.` or `..`, which would change the path of the
    // request.
    for (const char* text : {"owner/repo", "O-1/r.e_p", "a/..x"})
        EXPECT_TRUE(is_github_repository(text)) << text;
    // A `?` or `#` would end the path of the address the name is put into, and the space and the
    // `é` are outside the plain characters a part may hold.
    for (const char* text : {"owner", "/repo", "owner/", "owner/repo/x", "../repo", "owner/.",
                             "owner/repo?x=1", "owner/repo#x", "ow ner/repo", "owner/répo"})
        EXPECT_FALSE(is_github_repository(text)) << text;
}

TEST(GithubIndex, TagsAndAssetNamesMakeVersionsAndArtifacts) {
    // Seven releases, of which three make a version. `other-v2.0.0` carries another package's
    // prefix, `v2.1` has two numbers instead of three, `v3.0.0` is a draft, and the one pg asset
    // of `1.7.0` names 1.6.0, so it doesn't belong to its own release. In 1.5.0, `pgx` and `other`
    // are different packages, `-.exe` leaves an empty platform, and `a.b` has a dot in it.
    const std::vector<GithubRelease> releases = {
        release("v1.4.0",
                {"kiv-plugin-pg-1.4.0-linux-x86_64.tar.gz", "kiv-plugin-pg-1.4.0-linux-x86_64.tar.gz.sha256",
                 "kiv-plugin-pg-1.4.0-windows-x86_64.zip", "kiv-plugin-pg-1.4.0-macos"}),
        release("pg-v1.5.0",
                {"kiv-plugin-pg-1.5.0-linux-x86_64.tgz", "kiv-plugin-pg-1.5.0-linux-x86_64.exe",
                 "kiv-plugin-pgx-1.5.0-windows-x86_64", "kiv-source-other-1.5.0-windows-x86_64.exe",
                 "kiv-plugin-pg-1.5.0-.exe", "kiv-plugin-pg-1.5.0-a.b"}),
        release("other-v2.0.0", {"kiv-plugin-pg-2.0.0-linux-x86_64"}),
        release("v2.1", {"kiv-plugin-pg-2.1-linux-x86_64"}),
        release("v3.0.0", {"kiv-plugin-pg-3.0.0-linux-x86_64"}, true),
        release("vv1.6.0",
                {"kiv-source-pg-1.6.0-linux-x86_64.exe", "kiv-source-pg-1.6.0-windows-x86_64.exe"}),
        release("1.7.0", {"kiv-plugin-pg-1.6.0-linux-x86_64", "nothing"}),
    };
    auto index = github_package_index(releases, "pg", "owner/repo");
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(index->schema, 2u);
    ASSERT_EQ(index->plugins.size(), 1u);
    const RegistryPackage& pg = index->plugins[0];
    EXPECT_EQ(pg.name, "pg");
    EXPECT_EQ(pg.description, "from github.com/owner/repo");
    // The `kiv-plugin-pg` names say nothing of the kind. It comes from the `kiv-source-pg` assets
    // of 1.6.0 and holds for the whole package.
    EXPECT_EQ(pg.provides, (std::vector<PluginId>{{PluginKind::source, "pg"}}));

    using Artifacts = std::map<std::string, Artifact>;
    // The checksum address is there just when the release also lists the asset's name with
    // `.sha256` added. In these releases that is the Linux archive of 1.4.0; the other artifacts
    // expect none.
    const auto artifact = [](const std::string& name, std::optional<std::string> sha256_url = std::nullopt) {
        return Artifact{asset_url(name), "", std::move(sha256_url), name};
    };
    // An assertion and not an expectation, because the lines below index up to `versions[2]`.
    ASSERT_EQ(pg.versions.size(), 3u);
    EXPECT_EQ(semver::version_text(pg.versions[0].version), "1.4.0");
    EXPECT_EQ(pg.versions[0].protocol, 1u);
    // The whole map is compared, so an entry too many fails as well. The `.zip` for Windows is
    // left out: `.zip` isn't taken off as an ending, unlike `.tar.gz`, `.tgz` and `.exe`. A name
    // with no ending, like the macOS one, is usable as it is.
    EXPECT_EQ(
        pg.versions[0].artifacts,
        (Artifacts{{"linux-x86_64", artifact("kiv-plugin-pg-1.4.0-linux-x86_64.tar.gz",
                                             asset_url("kiv-plugin-pg-1.4.0-linux-x86_64.tar.gz.sha256"))},
                   {"macos", artifact("kiv-plugin-pg-1.4.0-macos")}}));
    // Of two assets for one platform, the later.
    EXPECT_EQ(semver::version_text(pg.versions[1].version), "1.5.0");
    EXPECT_EQ(pg.versions[1].artifacts,
              (Artifacts{{"linux-x86_64", artifact("kiv-plugin-pg-1.5.0-linux-x86_64.exe")}}));
    EXPECT_EQ(semver::version_text(pg.versions[2].version), "1.6.0");
    EXPECT_EQ(pg.versions[2].artifacts,
              (Artifacts{{"linux-x86_64", artifact("kiv-source-pg-1.6.0-linux-x86_64.exe")},
                         {"windows-x86_64", artifact("kiv-source-pg-1.6.0-windows-x86_64.exe")}}));
    EXPECT_EQ(artifact_file_name(pg.versions[0].artifacts.at("linux-x86_64")),
              "kiv-plugin-pg-1.4.0-linux-x86_64.tar.gz");
}

TEST(GithubIndex, ProvidesOnlyWhatIsCertain) {
    // One package name with two kinds leaves open which of them the package gives, so the index
    // claims neither. The release itself still makes the package usable.
    const std::vector<GithubRelease> two_kinds = {
        release("v1.0.0", {"kiv-source-pg-1.0.0-linux-x86_64", "kiv-format-pg-1.0.0-linux-x86_64"})};
    auto index = github_package_index(two_kinds, "pg", "o/r");
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_TRUE(index->plugins[0].provides.empty());

    // A kind named before a platform that isn't usable still counts.
    const std::vector<GithubRelease> counted = {
        release("v1.0.0", {"kiv-plugin-pg-1.0.0-linux-x86_64", "kiv-format-pg-1.0.0-a.zip"})};
    index = github_package_index(counted, "pg", "o/r");
    ASSERT_TRUE(index) << index.error().message;
    // The Linux asset makes the version but names no kind, while the `kiv-format` asset names the
    // kind but has the unusable platform `a.zip`. Together they give one certain kind.
    EXPECT_EQ(index->plugins[0].provides, (std::vector<PluginId>{{PluginKind::format, "pg"}}));
}

TEST(GithubIndex, NoUsableReleaseIsReported) {
    const std::string message =
        "no release of github.com/o/r has a `kiv-plugin-pg-<version>-<platform>` asset for any platform";
    // The first list is written with its type because the braced ones give the loop nothing to
    // deduce an element type from. The three cases are no release at all, releases with a bad
    // platform or a bad version, and a good release that is still a draft; they share one message.
    for (const std::vector<GithubRelease>& releases :
         {std::vector<GithubRelease>{},
          {release("v1.0.0", {"kiv-plugin-pg-1.0.0-a.zip"}), release("v1.0", {"kiv-plugin-pg-1.0-linux"}),
           release("v2.0.0", {"kiv-plugin-pg-2.0.0-linux"}, true)}}) {
        auto index = github_package_index(releases, "pg", "o/r");
        ASSERT_FALSE(index);
        EXPECT_EQ(index.error().message, message);
    }
}

class GithubReleases : public ::testing::Test {
  protected:
    // Each test gets a fixture of its own and must point `KIV_GITHUB_API_URL` at its fake server
    // before it lists anything.
    NetworkEnvironment environment;
};

TEST_F(GithubReleases, AreListedPageByPageUntilAShortPage) {
    // A page of 100 is full, so a second is asked for, and its empty list ends the listing. The 3
    // releases of `o/few` are fewer than 100 and end it at once, which makes 2 + 1 = 3 requests in
    // all.
    FakeHttpServer server(
        {{"/repos/o/r/releases?per_page=100&page=1", {{.body = releases_json(100).dump()}}},
         {"/repos/o/r/releases?per_page=100&page=2", {{.body = "[]"}}},
         {"/repos/o/few/releases?per_page=100&page=1", {{.body = releases_json(3).dump()}}}});
    // The slashes at the end must be dropped before the path is added; the targets checked below
    // start with a single one.
    environment.set("KIV_GITHUB_API_URL", server.origin() + "//");
    auto full = list_github_releases("o/r");
    ASSERT_TRUE(full) << full.error().message;
    ASSERT_EQ(full->size(), 100u);
    EXPECT_EQ(full->front().tag_name, "v1.0.0");
    EXPECT_EQ(full->back().tag_name, "v1.0.99");
    auto few = list_github_releases("o/few");
    ASSERT_TRUE(few) << few.error().message;
    EXPECT_EQ(few->size(), 3u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/repos/o/r/releases?per_page=100&page=1");
    EXPECT_EQ(requests[1].target, "/repos/o/r/releases?per_page=100&page=2");
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
}

TEST_F(GithubReleases, AFailedPageFailsTheListing) {
    // Page 2 of `o/r` has no route, so the server answers 404. The 100 releases already read are
    // then given up, since a partial list could pass for a complete one. The other routes are
    // written without a query and still answer requests that have one.
    FakeHttpServer server(
        {{"/repos/o/r/releases?per_page=100&page=1", {{.body = releases_json(100).dump()}}},
         {"/repos/o/map/releases", {{.body = R"({"message": "Not Found"})"}}},
         {"/repos/o/local/releases",
          {{.body = R"([{"tag_name": "v1.0.0", "assets": [{"name": "a", "url": "/etc/passwd"}]}])"}}},
         {"/repos/o/twice/releases", {{.body = R"([{"tag_name": "v1", "draft": true, "draft": false}])"}}}});
    environment.set("KIV_GITHUB_API_URL", server.origin());

    auto second_page = list_github_releases("o/r");
    ASSERT_FALSE(second_page);
    EXPECT_EQ(second_page.error().message,
              "can't download " + server.origin() + "/repos/o/r/releases?*****: HTTP 404");
    struct Case {
        const char* repository;
        std::string fault;
    };
    // The columns count from 1 and mark where the reader stood when it gave up: at the opening
    // brace for the map, at the closing quote of `/etc/passwd` (69), and at the colon after the
    // second `draft` (43).
    const Case cases[] = {
        {"o/map", "invalid type: map, expected a sequence at line 1 column 1"},
        {"o/local",
         "`/etc/passwd` is a local path, which only an index on this machine may name at line 1 column 69"},
        {"o/twice", "duplicate field `draft` at line 1 column 43"},
    };
    for (const Case& c : cases) {
        auto listed = list_github_releases(c.repository);
        ASSERT_FALSE(listed) << c.repository;
        EXPECT_EQ(listed.error().message, server.origin() + "/repos/" + c.repository +
                                              "/releases?*****: unexpected reply from GitHub: " + c.fault);
    }
    // Taken before the bad name is tried, so that the equal count afterwards proves the name is
    // refused before anything is sent.
    const std::size_t asked = server.requests().size();
    auto refused = list_github_releases("o/r?x=1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "`o/r?x=1` isn't a GitHub repository: expected `owner/repo`");
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(GithubReleases, EverySourceGivesItsIndex) {
    // The release has no `draft` field and still counts, so a missing one means it isn't a draft.
    const Json page = Json::array({{{"tag_name", "pg-v1.2.0"},
                                    {"assets",
                                     {{{"name", "kiv-plugin-pg-1.2.0-linux-x86_64.tar.gz"},
                                       {"url", "https://api.example/repos/o/r/releases/assets/9"}}}}}});
    FakeHttpServer github({{"/repos/o/r/releases", {{.body = page.dump()}}}});
    environment.set("KIV_GITHUB_API_URL", github.origin());
    TempFolder folder;
    write_file(folder / "packages.json",
               R"({"schema": 1, "plugins": [{"name": "local_copy", "versions": []}]})");
    environment.set("KIV_REGISTRY_URL", (folder / "packages.json").string());

    auto from_github = load_plugin_index({PluginSourceKind::github, "o/r"}, "pg");
    ASSERT_TRUE(from_github) << from_github.error().message;
    const Artifact& artifact = from_github->plugins.at(0).versions.at(0).artifacts.at("linux-x86_64");
    EXPECT_EQ(artifact.url, "https://api.example/repos/o/r/releases/assets/9");
    // The address ends in `9`, so the file name has to come from the asset's name; the archive's
    // ending would be lost otherwise.
    EXPECT_EQ(artifact_file_name(artifact), "kiv-plugin-pg-1.2.0-linux-x86_64.tar.gz");

    auto from_default = load_plugin_index({PluginSourceKind::default_registry, ""}, "local_copy");
    ASSERT_TRUE(from_default) << from_default.error().message;
    EXPECT_EQ(from_default->plugins.at(0).name, "local_copy");
    // The package asked for, `x`, isn't in the file, yet loading succeeds: a registry's index is
    // handed over whole, with its own schema number, and finding the package is left to the
    // caller.
    auto from_registry =
        load_plugin_index({PluginSourceKind::registry, "file://" + (folder / "packages.json").string()}, "x");
    ASSERT_TRUE(from_registry) << from_registry.error().message;
    EXPECT_EQ(from_registry->schema, 1u);

    // A local source has no index to read. The folder is merely named in the message, so it
    // needn't exist for this test.
    auto from_folder = load_plugin_index({PluginSourceKind::local, "../plugins/pg"}, "pg");
    ASSERT_FALSE(from_folder);
    EXPECT_EQ(from_folder.error().message,
              "plugin package `pg` is used from ../plugins/pg; there's nothing to install");
}

}  // namespace
}  // namespace kiv::testing
