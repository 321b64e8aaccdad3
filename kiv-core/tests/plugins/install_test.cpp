// Installing a published version of a registry plugin package: the checksums it is held to, the
// executable taken out of an archive or a bare download, the folders it goes into, and the
// version a declared package gets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/plugins/install_checksums.h"
#include "kiv-core/src/plugins/install_declared_plugin.h"
#include "kiv-core/src/plugins/install_plugin_archive.h"
#include "kiv-core/tests/plugin_values.h"
#include "kiv-core/tests/temp_folder.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "lib/tar/tests/tar_writer.h"
#include "lib/text/ascii.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"
#include "tests/support/plugin_registry.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

using tar_test::EntryType;
using tar_test::write_tar_gz;

const std::string executable_bytes = "#!/bin/sh\necho pg\n";
const PluginId pg_source{PluginKind::source, "pg"};

// The parse result is dereferenced unchecked, so the text must be a valid version.
semver::Version v(std::string_view text) { return *semver::parse_version(text); }

// Changes ASCII letters alone, which is enough for hex digests: `ab1` becomes `AB1`.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

RegistryPackage package_of(std::string name, std::vector<PluginId> provides,
                           std::vector<IndexVersion> versions) {
    return RegistryPackage{std::move(name), "", std::move(provides), std::move(versions)};
}

IndexVersion version_of(std::string_view text, std::map<std::string, Artifact> artifacts) {
    return IndexVersion{v(text), 1, std::move(artifacts)};
}

// Counts over the server's whole log, so a caller that shares a server between cases has to
// compare with an earlier count. The target must match exactly, query included.
std::size_t requests_for(const FakeHttpServer& server, std::string_view target) {
    std::size_t count = 0;
    for (const LoggedRequest& request : server.requests()) count += request.target == target;
    return count;
}

// Keeps the set-id and sticky bits along with the permissions, so a comparison with 0755 also
// shows that none of them is set. A path that can't be read gives 0, which fails such a
// comparison.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The per-user folder in a temporary home, and a project's plugin folder beside it.
class PluginArchiveInstall : public ::testing::Test {
  protected:
    // Both variables must be in place before a test asks for the per-user folder. With
    // KIV_PLUGINS_DIR unset that folder lies under the temporary HOME, at `.kiv/plugins`, and the
    // tester's own plugins stay untouched.
    PluginArchiveInstall() {
        network.set("HOME", home.path().string());
        network.set("KIV_PLUGINS_DIR", std::nullopt);
    }

    fs::path user_folder() const { return default_plugins_dir(); }
    // The folder isn't created here. Tests rely on that: if it exists after a refused install, the
    // install made it.
    fs::path project_folder() const { return project / "kiv_deps/plugins"; }

    NetworkEnvironment network;
    TempFolder home;
    TempFolder project;
};

// Runs one artifact through the sources a checksum can come from: the registry's own text, a
// checksum file beside the download, and the pin in kiv.lock. The cases show which source wins,
// which conflicts are refused before the download, and what the new pin records.
TEST_F(PluginArchiveInstall, TheDownloadIsHeldToTheRegistrysTheChecksumFilesOrThePinsChecksum) {
    const std::string digest = sha256_of(executable_bytes);
    // The checksum file has the digest followed by a file name, so its first word is what counts.
    // The blank file has no word at all and yields an empty expected checksum, which must fail as
    // a mismatch and not pass as "no checksum given".
    FakeHttpServer server({{"/kiv-plugin-pg", {{.body = executable_bytes}}},
                           {"/sum-file", {{.body = digest + "  kiv-plugin-pg\n"}}},
                           {"/sum-blank", {{.body = " \n\t"}}}});
    const std::string label = "plugin package `pg` 1.0.0";
    const std::string refused =
        label + ": the registry's checksum doesn't match kiv.lock; refusing to install";
    // The expected checksum appears in the message as it was given, while the other one is the
    // digest computed from the downloaded bytes.
    const auto mismatch = [&](const std::string& expected) {
        return "checksum mismatch for " + label + " (expected " + expected + ", got " + digest +
               "); the download was discarded";
    };
    // An `error` means the install must fail with exactly that text. `downloaded` speaks of the
    // executable alone, not of a checksum file, and so tells a refusal made up front from a
    // mismatch found after the transfer. `other_platform_sha256` becomes the registry's checksum
    // for windows-x86_64.
    struct Case {
        std::string what;
        std::string sha256;
        std::optional<std::string> sha256_url;  // a target of the server
        std::optional<std::string> other_platform_sha256;
        std::optional<Checksums> pin;
        std::optional<std::string> error;
        bool downloaded = true;
        bool unverified = false;
        Checksums recorded = {};  // besides this platform's digest
    };
    // It has the 64 digits of a SHA-256 in hex, so a case fails on the value and not on the
    // length.
    const std::string zeros(64, '0');
    // In a pin the key "" stands for all platforms. An entry for this platform outranks it: with
    // `upper(digest)` and "all" both present, the install passes. "abc" for all platforms equals
    // the windows checksum "ABC" without regard to case, so it is taken for that one and recorded
    // under windows-x86_64; linux then needs a checksum of its own. "def" equals none the registry
    // gives, so it contradicts the registry and is refused.
    const Case cases[] = {
        {"the registry's checksum in capitals", upper(digest)},
        {"a checksum file", "", "/sum-file"},
        {"a checksum file of white space", "", "/sum-blank", {}, {}, mismatch("")},
        {"a wrong registry checksum", zeros, {}, {}, {}, mismatch(zeros)},
        {"a pin that contradicts the registry", digest, {}, {}, Checksums{{platform, zeros}}, refused, false},
        {"the pin alone, with other platforms kept",
         "",
         {},
         {},
         Checksums{{platform, upper(digest)}, {"macos-arm64", "m"}, {"", "all"}},
         {},
         true,
         false,
         {{"macos-arm64", "m"}}},
        {"a wrong pin alone", "", {}, {}, Checksums{{platform, zeros}}, mismatch(zeros)},
        // The pin gives way to the registry's checksum for another platform, and then nothing
        // would hold the download to anything.
        {"one pin for all platforms equal to another platform's",
         "",
         {},
         "ABC",
         Checksums{{"", "abc"}},
         label + ": kiv.lock's one checksum for every platform is the registry's for windows-x86_64, and "
                 "neither gives one for linux-x86_64; refusing to install",
         false},
        {"one pin for all platforms equal to another platform's, this one's from a checksum file",
         "",
         "/sum-file",
         "ABC",
         Checksums{{"", "abc"}},
         {},
         true,
         false,
         {{"windows-x86_64", "ABC"}}},
        {"one pin for all platforms that no platform has",
         "",
         {},
         "abc",
         Checksums{{"", "def"}},
         refused,
         false},
        {"one pin for all platforms and no registry checksum",
         "",
         {},
         {},
         Checksums{{"", zeros}},
         mismatch(zeros)},
        {"no checksum anywhere", "", {}, {}, {}, {}, true, true},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that the check for a missing `pg` can't be upset by an
        // earlier install.
        TempFolder plugins;
        std::map<std::string, Artifact> artifacts = {
            {platform,
             {server.url("/kiv-plugin-pg"), c.sha256,
              c.sha256_url ? std::optional(server.url(*c.sha256_url)) : std::nullopt, std::nullopt}}};
        // Only the checksum of this entry plays a part; its address belongs to another platform
        // and isn't fetched.
        if (c.other_platform_sha256)
            artifacts["windows-x86_64"] = {"https://x.example/w", *c.other_platform_sha256};
        const RegistryPackage pg = package_of("pg", {pg_source}, {version_of("1.0.0", artifacts)});
        // The server and its log are shared by the cases, so the count before the install is taken
        // off the count after it.
        const std::size_t downloads = requests_for(server, "/kiv-plugin-pg");

        auto installed =
            install_plugin_archive(plugins.path(), pg, pg.versions[0], c.pin ? &*c.pin : nullptr);
        EXPECT_EQ(requests_for(server, "/kiv-plugin-pg") - downloads, c.downloaded ? 1u : 0u) << c.what;
        if (c.error) {
            ASSERT_FALSE(installed) << c.what;
            EXPECT_EQ(installed.error().message, *c.error) << c.what;
            // Holds for refusals up front and for mismatches alike: a finished download that fails
            // its check must not leave a package folder behind.
            EXPECT_FALSE(fs::exists(plugins / "pg")) << c.what;
            continue;
        }
        ASSERT_TRUE(installed) << c.what << ": " << installed.error().message;
        EXPECT_EQ(installed->unverified, c.unverified) << c.what;
        // The new pin gets the digest computed from the download, in lower case even where the
        // registry or the old pin wrote capitals. It is recorded for an unverified install too, so
        // that a later one has something to be held to. The "" entry is not carried over.
        Checksums recorded = c.recorded;
        recorded[platform] = digest;
        EXPECT_EQ(installed->pin, (LockedPlugin{v("1.0.0"), recorded, std::nullopt, {pg_source}})) << c.what;
        // The address ends in `kiv-plugin-pg`, yet the file is called `kiv-source-pg`: a bare
        // download is named after the plugin it provides, not after its address.
        EXPECT_EQ(read_file(plugins / "pg/1.0.0/kiv-source-pg"), executable_bytes) << c.what;
    }
}

TEST_F(PluginArchiveInstall, TheExecutableComesOutOfAnArchiveOrIsTheDownload) {
    // An empty `installed_name` selects the failing branch, where `error` is compared; in the
    // other cases `error` is not looked at.
    struct Case {
        std::string what;
        std::string file_name;  // the artifact's
        std::string bytes;
        std::vector<PluginId> provides;
        std::string installed_name;  // empty when the install fails
        std::string installed_bytes;
        std::string error;
    };
    const std::string missing = "the archive doesn't contain `kiv-plugin-pg`";
    // The folder entry comes before the file, as archivers commonly write it. The executable is
    // found below `pkg/bin`, but is installed without those folders.
    const std::string archive =
        write_tar_gz({{"pkg/", "", EntryType::folder}, {"pkg/bin/kiv-source-pg", "in a folder"}});
    // An archive member is taken when it is a regular file whose last path part is exactly
    // `kiv-plugin-pg` or `kiv-source-pg`; the first such member wins, whichever of the two it is.
    // Folders and links are passed over even under the right name. A bare download is named by
    // what the package provides: one plugin `format/xlsx` gives `kiv-format-xlsx`, while two
    // plugins give the package's `kiv-plugin-pg`. The ending is matched with case, so `pg.TGZ` is
    // installed as it is, still packed.
    const Case cases[] = {
        {"an executable in a sub-folder", "pg.tar.gz", archive, {pg_source}, "kiv-source-pg", "in a folder"},
        {"the first of two",
         "pg.tgz",
         write_tar_gz({{"readme", "r"}, {"a/kiv-plugin-pg", "first"}, {"b/kiv-source-pg", "second"}}),
         {pg_source},
         "kiv-plugin-pg",
         "first"},
        {"another package's executables",
         "pg.tar.gz",
         write_tar_gz({{"kiv-plugin-pgx", "x"}, {"kiv-source-other", "y"}, {"kiv-plugin-pg.sh", "z"}}),
         {pg_source},
         "",
         "",
         missing},
        {"a folder and links with the executable's name",
         "pg.tar.gz",
         write_tar_gz({{"kiv-plugin-pg/", "", EntryType::folder},
                       {"kiv-source-pg", "/bin/sh", EntryType::symlink},
                       {"bin/kiv-plugin-pg", "kiv-source-pg", EntryType::hardlink}}),
         {pg_source},
         "",
         "",
         missing},
        {"a regular file after a link",
         "pg.tar.gz",
         write_tar_gz({{"kiv-plugin-pg", "/bin/sh", EntryType::symlink}, {"bin/kiv-plugin-pg", "real"}}),
         {pg_source},
         "kiv-plugin-pg",
         "real"},
        {"a corrupt stream",
         "pg.tar.gz",
         archive.substr(0, archive.size() / 2),
         {pg_source},
         "",
         "",
         "truncated gzip input"},
        {"a capitalised ending is a bare executable",
         "pg.TGZ",
         archive,
         {pg_source},
         "kiv-source-pg",
         archive},
        {"a bare executable of one plugin",
         "pg",
         "bare",
         {{PluginKind::format, "xlsx"}},
         "kiv-format-xlsx",
         "bare"},
        {"a bare executable of two plugins",
         "pg",
         "bare",
         {pg_source, {PluginKind::format, "pg"}},
         "kiv-plugin-pg",
         "bare"},
    };
    for (const Case& c : cases) {
        TempFolder plugins;
        write_file(project / c.file_name, c.bytes);
        // The empty checksum and the null pin leave nothing to compare, so these cases turn on
        // unpacking and naming alone.
        const RegistryPackage pg = package_of(
            "pg", c.provides, {version_of("1.0.0", {{platform, {(project / c.file_name).string(), ""}}})});
        auto installed = install_plugin_archive(plugins.path(), pg, pg.versions[0], nullptr);
        if (c.installed_name.empty()) {
            ASSERT_FALSE(installed) << c.what;
            EXPECT_EQ(installed.error().message, c.error) << c.what;
            EXPECT_FALSE(fs::exists(plugins / "pg")) << c.what;
            continue;
        }
        ASSERT_TRUE(installed) << c.what << ": " << installed.error().message;
        const fs::path folder = plugins / "pg/1.0.0";
        // The set must match exactly: neither the archive nor a temporary file may stay beside the
        // executable and its manifest.
        EXPECT_EQ(entries(folder), (std::set<std::string>{c.installed_name, "plugin.json"})) << c.what;
        EXPECT_EQ(read_file(folder / c.installed_name), c.installed_bytes) << c.what;
        // A bare download arrives without any mode, so the installer has to make the file
        // executable itself. The mode is the same for files from an archive.
        EXPECT_EQ(mode_of(folder / c.installed_name), 0755u) << c.what;
        EXPECT_EQ(read_plugin_manifest(folder), (PluginManifest{c.installed_name, c.provides})) << c.what;
    }

    // A GitHub asset's address shows no ending; its name tells the archive.
    TempFolder plugins;
    write_file(project / "asset", archive);
    // The artifact's fourth value is its file name. The path ends in `asset`, so without that name
    // the archive would be installed unopened as a bare executable.
    const RegistryPackage pg =
        package_of("pg", {pg_source},
                   {version_of("1.0.0", {{platform,
                                          {(project / "asset").string(), "", std::nullopt,
                                           "kiv-plugin-pg-1.0.0-linux-x86_64.tar.gz"}}})});
    ASSERT_TRUE(install_plugin_archive(plugins.path(), pg, pg.versions[0], nullptr));
    EXPECT_EQ(read_file(plugins / "pg/1.0.0/kiv-source-pg"), "in a folder");
}

TEST_F(PluginArchiveInstall, APackageThatNamesNoPluginIsAskedOnceInstalled) {
    // A real plugin executable is needed here: with no `provides` in the index, the installed file
    // has to answer for itself what plugins it holds.
    write_file(project / "artifact", *read_file(TEST_FORMAT_PLUGIN_EXECUTABLE));
    const RegistryPackage office =
        package_of("office", {}, {version_of("2.0.0", {{platform, {(project / "artifact").string(), ""}}})});
    auto installed = install_plugin_archive(project_folder(), office, office.versions[0], nullptr);
    ASSERT_TRUE(installed) << installed.error().message;
    // Vectors compare in order, so the plugins must be recorded in this sequence in both the pin
    // and the manifest.
    const std::vector<PluginId> provides = {{PluginKind::format, "xlsx"},
                                            {PluginKind::format, "parquet"},
                                            {PluginKind::format, "delimited"},
                                            {PluginKind::format, "fixed_width"}};
    EXPECT_EQ(installed->pin.provides, provides);
    // The executable is named after the package, `kiv-plugin-office`, since the index gave no
    // single plugin to name it after. The manifest holds the list the executable gave, not the
    // empty one from the index.
    EXPECT_EQ(read_plugin_manifest(project_folder() / "office/2.0.0"),
              (PluginManifest{"kiv-plugin-office", provides}));
}

TEST_F(PluginArchiveInstall, FailuresBeforeAnyTransferAndNamesThatArentPackageNames) {
    // The path doesn't exist, but it is listed for another platform. The error must therefore be
    // the missing build and not a file that can't be read.
    const RegistryPackage elsewhere =
        package_of("pg", {pg_source}, {version_of("1.0.0", {{"windows-x86_64", {"/nonexistent/pg", ""}}})});
    auto no_build = install_plugin_archive(project_folder(), elsewhere, elsewhere.versions[0], nullptr);
    ASSERT_FALSE(no_build);
    EXPECT_EQ(no_build.error().message, "plugin package `pg` 1.0.0 has no build for linux-x86_64");

    write_file(project / "artifact", "x");
    // The artifact is real and has a build for this platform, so the name alone can cause the
    // refusal. Joined to `kiv_deps/plugins`, `../../escape` would climb to `escape` in the project
    // folder, which is the path checked below.
    const RegistryPackage climbing = package_of(
        "../../escape", {}, {version_of("1.0.0", {{platform, {(project / "artifact").string(), ""}}})});
    auto refused = install_plugin_archive(project_folder(), climbing, climbing.versions[0], nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message,
        "the registry's plugin package `../../escape` has no valid name (lowercase letters, digits and `_`); "
        "refusing to install it");
    EXPECT_FALSE(fs::exists(project / "escape"));
    // The name is checked before any folder is made, so not even the plugin folder itself appears.
    EXPECT_FALSE(fs::exists(project_folder()));
}

TEST_F(PluginArchiveInstall, ADefaultRegistryVersionIsDownloadedOnceIntoThePerUserFolder) {
    write_file(project / "artifact", executable_bytes);
    const RegistryPackage pg = package_of(
        "pg", {pg_source}, {version_of("1.0.0", {{platform, {(project / "artifact").string(), ""}}})});
    // Unlike install_plugin_archive, which writes to the folder it is given, this goes through the
    // per-user folder first and then places the version in the project.
    auto installed = install_plugin_version(project_folder(), pg, pg.versions[0], nullptr);
    ASSERT_TRUE(installed) << installed.error().message;
    const fs::path cached = user_folder() / "pg/1.0.0/kiv-source-pg";
    const fs::path placed = project_folder() / "pg/1.0.0/kiv-source-pg";
    // Both paths must lead to one and the same file on disk, not to two files with equal bytes.
    // Writing to one in place therefore changes the other.
    EXPECT_TRUE(fs::equivalent(cached, placed));
    EXPECT_TRUE(read_plugin_manifest(project_folder() / "pg/1.0.0"));

    // Into the per-user folder itself, however it is written, nothing is copied.
    fs::remove_all(user_folder());
    // The doubled and the trailing slash make this path differ as text from user_folder(), though
    // it names the same folder. The installer has to recognise it, or it would try to place the
    // files onto themselves.
    auto same = install_plugin_version(home / ".kiv//plugins/", pg, pg.versions[0], nullptr);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(entries(user_folder() / "pg/1.0.0"), (std::set<std::string>{"kiv-source-pg", "plugin.json"}));

    // A download that fails its check leaves no folder in either plugin folder.
    fs::remove_all(user_folder());
    fs::remove_all(project_folder());
    const RegistryPackage wrong = package_of(
        "pg", {pg_source},
        {version_of("1.0.0", {{platform, {(project / "artifact").string(), std::string(64, 'f')}}})});
    // Both plugin folders were removed just before, so finding either one afterwards would mean
    // that the failed install had created it.
    auto mismatch = install_plugin_version(project_folder(), wrong, wrong.versions[0], nullptr);
    ASSERT_FALSE(mismatch);
    EXPECT_TRUE(mismatch.error().message.starts_with("checksum mismatch for plugin package `pg` 1.0.0"));
    EXPECT_FALSE(fs::exists(user_folder()));
    EXPECT_FALSE(fs::exists(project_folder()));
}

TEST(InstallChecksums, ComparedByLengthAndLettersWithoutCase) {
    EXPECT_TRUE(checksum_texts_equal("abc1", "ABC1"));
    // Nothing is trimmed in the comparison, so white space around a checksum has to be removed
    // before the text gets here.
    EXPECT_FALSE(checksum_texts_equal("abc", "abc "));
    EXPECT_FALSE(checksum_texts_equal("abc", "abd"));
    TempFolder folder;
    write_file(folder / "x", "x");
    write_file(folder / "empty", "");
    EXPECT_TRUE(sha256_matches(folder / "x", upper(sha256_of("x"))));
    // An empty expected text must not match, neither for a file that can't be read nor for an
    // empty file, whose digest still has 64 digits.
    EXPECT_FALSE(sha256_matches(folder / "missing", ""));
    EXPECT_FALSE(sha256_matches(folder / "empty", ""));
}

// The defaults stand for a plain declaration: any version, from the default registry. The source
// matters later, as it decides whether the per-user folder is used.
PluginDependency declared(std::string name, std::string requirement = "*", PluginSource source = {}) {
    return PluginDependency{std::move(source), std::move(name), std::move(requirement), {}};
}

// The version a declared package gets, and when that needs a download.
class DeclaredPluginInstall : public PluginArchiveInstall {
  protected:
    // The registry's checksum is that of the executable itself, so an installed copy can be
    // checked against it later. The archive below comes without a checksum.
    Artifact bare() const { return {server.url("/bare"), sha256_of(executable_bytes)}; }
    Artifact archive() const { return {server.url("/archive.tar.gz"), ""}; }

    // Counts every request, which equals the downloads because neither artifact above has a
    // checksum file to fetch.
    std::size_t downloads() const { return server.requests().size(); }

    // The server's script is text: an archive's bytes come from a file.
    fs::path archive_file = [this] {
        // The base class is complete by the time this initialiser runs, so the project folder can
        // already be written to.
        write_file(project / "archive.tar.gz", write_tar_gz({{"kiv-plugin-pg", executable_bytes}}));
        return project / "archive.tar.gz";
    }();
    // Must stay declared after `archive_file`: members are initialised in the order of
    // declaration, and the server's script uses that path.
    FakeHttpServer server{
        {{"/bare", {{.body = executable_bytes}}}, {"/archive.tar.gz", {{.body_file = archive_file}}}}};
};

TEST_F(DeclaredPluginInstall, ThePackageIsFoundByItsNameAlone) {
    Index index;
    // None of the packages has a version, so the lookup must fail on the name before versions
    // matter. `pg` is a source in one package and a format in another, and the hint lists both in
    // index order.
    index.plugins = {package_of("office", {{PluginKind::source, "pg"}}, {}),
                     package_of("warehouse", {{PluginKind::format, "pg"}}, {}),
                     package_of("sheets", {{PluginKind::format, "xlsx"}}, {})};
    struct Case {
        std::string name;
        std::string message;
    };
    // `Office` gets no hint: names are compared with case, and no plugin is called that either.
    const Case cases[] = {
        {"pg",
         "the registry has no plugin package `pg`; `pg` is a plugin in `office`, `warehouse`: declare that "
         "under "
         "`plugins:` instead"},
        {"xlsx",
         "the registry has no plugin package `xlsx`; `xlsx` is a plugin in `sheets`: declare that under "
         "`plugins:` instead"},
        {"Office", "the registry has no plugin package `Office`"},
    };
    for (const Case& c : cases) {
        auto installed = install_declared_plugin(project_folder(), index, declared(c.name), nullptr);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error().message, c.message);
    }
}

TEST_F(DeclaredPluginInstall, ThePinOrTheNewestAcceptedVersionForThisPlatform) {
    Index index;
    // The versions are deliberately out of order, and the highest has no build for linux-x86_64.
    // Picking the last entry, or the highest regardless of platform, would give the wrong one.
    index.plugins = {package_of(
        "pg", {pg_source},
        {version_of("1.0.0-beta10", {{platform, bare()}}), version_of("1.0.0-beta2", {{platform, bare()}}),
         version_of("1.2.0+build.7", {{platform, bare()}}),
         version_of("2.0.0", {{"windows-x86_64", bare()}})})};
    // Digit runs order pre-releases: beta10 comes after beta2.
    auto beta =
        install_declared_plugin(project_folder(), index, declared("pg", ">=1.0.0-beta1, <1.0.0"), nullptr);
    // The requirement shuts out 1.2.0 and leaves the two betas. Compared letter by letter, as
    // standard semantic versioning does, beta2 would win because `2` sorts after `1`.
    ASSERT_TRUE(beta) << beta.error().message;
    EXPECT_EQ(beta->pin.version, v("1.0.0-beta10"));

    auto newest = install_declared_plugin(project_folder(), index, declared("pg"), nullptr);
    ASSERT_TRUE(newest) << newest.error().message;
    EXPECT_EQ(newest->pin.version, v("1.2.0+build.7"));

    auto none = install_declared_plugin(project_folder(), index, declared("pg", "^2"), nullptr);
    ASSERT_FALSE(none);
    // 2.0.0 does satisfy `^2`, but it has a windows build alone. The message therefore names the
    // platform besides the requirement.
    EXPECT_EQ(none.error().message, "no version of the plugin package `pg` matches `^2` for linux-x86_64");

    // The pin differs from the listed 1.2.0+build.7 in build metadata alone, and that is enough to
    // be another version. A pin that isn't listed is an error; the newest version doesn't take its
    // place.
    const LockedPlugin other_build{v("1.2.0+build.8"), {}, std::nullopt, {}};
    auto unlisted = install_declared_plugin(project_folder(), index, declared("pg"), &other_build);
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().message,
              "kiv.lock pins plugin package `pg` 1.2.0+build.8, which the registry doesn't list");

    const LockedPlugin pinned{v("1.0.0-beta2"), {{platform, sha256_of(executable_bytes)}}, std::nullopt, {}};
    // The pin goes before the requirement: 1.0.0-beta2 doesn't satisfy `^1.2`, yet it is
    // installed. Whether a pin still fits its declaration has to be settled by the caller.
    auto from_pin = install_declared_plugin(project_folder(), index, declared("pg", "^1.2"), &pinned);
    ASSERT_TRUE(from_pin) << from_pin.error().message;
    EXPECT_EQ(from_pin->pin.version, v("1.0.0-beta2"));
    EXPECT_TRUE(from_pin->installed);
}

TEST_F(DeclaredPluginInstall, AnIntactBareExecutableIsCurrentAndAnArchiveIsInstalledAgain) {
    // The macOS entry is there for its checksum: it must turn up in the pin although that build is
    // never fetched.
    const auto index_of = [](Artifact artifact) {
        Index index;
        index.plugins = {package_of(
            "pg", {pg_source}, {version_of("1.3.0", {{platform, artifact}, {"macos-arm64", {"/m", "mm"}}})})};
        return index;
    };
    const Index bare_index = index_of(bare());
    auto first = install_declared_plugin(project_folder(), bare_index, declared("pg"), nullptr);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->installed);
    EXPECT_EQ(downloads(), 1u);

    auto again = install_declared_plugin(project_folder(), bare_index, declared("pg"), nullptr);
    ASSERT_TRUE(again) << again.error().message;
    // With nothing downloaded the pin still has to be complete: the checksum for this platform,
    // the one the registry gives for macOS, and the plugins.
    EXPECT_EQ(again->pin, (LockedPlugin{v("1.3.0"),
                                        {{platform, sha256_of(executable_bytes)}, {"macos-arm64", "mm"}},
                                        std::nullopt,
                                        {pg_source}}));
    EXPECT_FALSE(again->installed);
    EXPECT_EQ(downloads(), 1u);

    // A pinned version is installed anew: the caller found it missing.
    const LockedPlugin pinned{v("1.3.0"), {}, std::nullopt, {}};
    // The intact copy from before is still in place, so the second download shows that a pin skips
    // the check for a current install, and that installing over an existing version works.
    ASSERT_TRUE(install_declared_plugin(project_folder(), bare_index, declared("pg"), &pinned));
    EXPECT_EQ(downloads(), 2u);

    // A changed executable no longer has the registry's checksum.
    fs::remove(project_folder() / "pg/1.3.0/kiv-source-pg");
    // The old file is removed first because it can be the same file on disk as the per-user copy.
    // Writing over it in place would change both.
    write_file(project_folder() / "pg/1.3.0/kiv-source-pg", "changed");
    auto changed = install_declared_plugin(project_folder(), bare_index, declared("pg"), nullptr);
    ASSERT_TRUE(changed && changed->installed);
    EXPECT_EQ(downloads(), 3u);
    EXPECT_EQ(read_file(project_folder() / "pg/1.3.0/kiv-source-pg"), executable_bytes);

    const Index archive_index = index_of(archive());
    // The index gives no checksum for the archive, and one for the packed file wouldn't fit the
    // executable taken out of it. An installed copy can't be recognised as current, so both rounds
    // download: 4 requests in all after the first, 5 after the second.
    for (std::size_t round = 1; round <= 2; ++round) {
        auto installed = install_declared_plugin(project_folder(), archive_index, declared("pg"), nullptr);
        ASSERT_TRUE(installed && installed->installed);
        EXPECT_EQ(downloads(), 3u + round);
    }
}

TEST_F(DeclaredPluginInstall, OnlyTheDefaultRegistryGoesThroughThePerUserFolder) {
    Index index;
    index.plugins = {package_of("pg", {pg_source}, {version_of("1.3.0", {{platform, bare()}})})};
    // The index is already in hand, so neither source is contacted. The source decides the route
    // alone: anything but the default registry is installed straight into the project.
    for (const PluginSource& source :
         {PluginSource{PluginSourceKind::registry, "https://r.example/packages.json"},
          PluginSource{PluginSourceKind::github, "o/r"}}) {
        // Without this the copy from the round before would count as current, and the second
        // source would install nothing.
        fs::remove_all(project_folder());
        auto installed =
            install_declared_plugin(project_folder(), index, declared("pg", "*", source), nullptr);
        ASSERT_TRUE(installed) << installed.error().message;
        EXPECT_TRUE(fs::exists(project_folder() / "pg/1.3.0/kiv-source-pg"));
        EXPECT_FALSE(fs::exists(user_folder()));
    }
    fs::remove_all(project_folder());
    ASSERT_TRUE(install_declared_plugin(project_folder(), index, declared("pg"), nullptr));
    // The same index and version now leave a copy in both folders; the declaration's default
    // source is the one thing that changed.
    EXPECT_TRUE(fs::exists(user_folder() / "pg/1.3.0/kiv-source-pg"));
    EXPECT_TRUE(fs::exists(project_folder() / "pg/1.3.0/kiv-source-pg"));
}

}  // namespace
}  // namespace kiv::testing
