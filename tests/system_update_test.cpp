// `kiv system update` of the built program: a copy of the test build of kiv (which carries the test
// key pair as its release signing key) in a bin/ folder of its own with the receipt of a release
// archive, and releases served by a fake GitHub in its API's form, with zips, SHA256SUMS and their
// signatures made here. The release's program is a script that reports a newer version.
// Copies are hard links where the file system allows: an update puts a new file in the copy's
// place and never writes into the old one, so the built program stays as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "lib/digest/sha256.h"
#include "lib/minisign/tests/test_signer.h"
#include "lib/zip/tests/zip_writer.h"
#include "tests/kiv_process.h"
#include "tests/registry_project.h"
#include "tests/sample_folder.h"
#include "tests/support/fake_http.h"

namespace {

namespace fs = std::filesystem;
using kiv::testing::FakeHttpServer;
using kiv::testing::FakeResponse;

// The program that updates, and the version it reports.
const std::string signed_program = KIV_TEST_RELEASE;
const std::string running = KIV_TEST_RELEASE_VERSION;
const std::string newer = KIV_TEST_UPDATE_VERSION;
const std::string archive = "kiv-" + newer + "-linux-x86_64.zip";
using kiv_e2e::error_prefix;
const std::string receipt = R"({"schema": 1, "source": "release_archive"})";
const std::string pypi_receipt = R"({"schema": 1, "source": "pypi"})";

std::string web_url() {
    std::string url = KIV_RELEASE_REPOSITORY_URL;
    while (url.ends_with('/')) url.pop_back();
    return url;
}

using kiv_e2e::bytes_of;

std::string checksum_line(const std::string& bytes, const std::string& name) {
    return digest::sha256_hex(bytes) + "  " + name + "\n";
}

// The zip that a release publishes: kiv and a receipt in a folder named for the version.
std::string release_zip(const std::string& program, const std::string& zip_receipt) {
    return zip::testing::write_zip({{.name = "kiv-" + newer + "/kiv", .data = program, .deflate = false},
                                    {.name = "kiv-" + newer + "/kiv-receipt.json", .data = zip_receipt}});
}

struct Asset {
    std::string name;
    std::string bytes;
    std::optional<FakeResponse> answer = std::nullopt;  // how the server sends them
};

struct Release {
    std::string tag;
    std::vector<Asset> assets;
    // A SHA256SUMS among the assets comes with its signature by the test key, unless the assets
    // bring one of their own.
    bool signed_list = true;
};

const minisign_test::KeyPair& test_keys() {
    static const minisign_test::KeyPair keys = minisign_test::fixture_key_pair();
    return keys;
}

// SHA256SUMS.minisig as minisign writes it when it signs a file of that name.
std::string list_signature(const std::string& list, const minisign_test::KeyPair& keys = test_keys(),
                           const std::string& file_name = "SHA256SUMS") {
    return minisign_test::sign(keys, list,
                               {.trusted_comment = "timestamp:1700000000\tfile:" + file_name + "\thashed"});
}

// The assets as served: a signature added for the checksum list when the release wants one.
std::vector<Asset> served_assets(const Release& release) {
    std::vector<Asset> assets = release.assets;
    if (!release.signed_list) return assets;
    for (const Asset& asset : release.assets)
        if (asset.name == "SHA256SUMS.minisig") return assets;
    for (const Asset& asset : release.assets)
        if (asset.name == "SHA256SUMS") assets.push_back({"SHA256SUMS.minisig", list_signature(asset.bytes)});
    return assets;
}

struct SelfUpdate {
    SelfUpdate() { fs::permissions(root, fs::perms(0755)); }

    // The program at `relative` below the root, and the receipt beside it when given.
    fs::path copy(const fs::path& relative, const std::optional<std::string>& beside = receipt,
                  const std::string& program = signed_program) const {
        const fs::path executable = root / relative;
        fs::create_directories(executable.parent_path());
        std::error_code linked;
        fs::create_hard_link(program, executable, linked);
        if (linked) fs::copy_file(program, executable);
        if (beside) folder.file(fs::relative(executable.parent_path() / "kiv-receipt.json", root), *beside);
        return executable;
    }

    // The fake GitHub listing the releases, each asset at its API address.
    void serve(const std::vector<Release>& releases) {
        const std::string base = "/repos/" + std::string(KIV_RELEASE_REPOSITORY) + "/releases";
        kiv::testing::FakeRoutes routes;
        nlohmann::ordered_json listing = nlohmann::ordered_json::array();
        std::size_t id = 0;
        for (const Release& release : releases) {
            nlohmann::ordered_json assets = nlohmann::ordered_json::array();
            for (const Asset& asset : served_assets(release)) {
                const std::string target = base + "/assets/" + std::to_string(++id);
                folder.file("served/" + std::to_string(id), asset.bytes);
                // The asset's bytes, however the server sends them.
                FakeResponse answer = asset.answer.value_or(FakeResponse{});
                answer.body_file = root / "served" / std::to_string(id);
                routes[target] = {answer};
                assets.push_back(
                    {{"name", asset.name}, {"url", "{origin}" + target}, {"size", asset.bytes.size()}});
                if (asset.name == archive) archive_target = target;
            }
            listing.push_back({{"tag_name", release.tag}, {"draft", false}, {"assets", assets}});
        }
        routes[base] = {FakeResponse{.body = listing.dump(), .expand_origin = true}};
        github = std::make_unique<FakeHttpServer>(routes);
    }
    // The newer release with its zip and a SHA256SUMS naming it.
    void serve_release(const std::string& zip) {
        serve({{"v0.0.1", {}}, {"v" + newer, {{"SHA256SUMS", checksum_line(zip, archive)}, {archive, zip}}}});
    }

    std::size_t requests() const { return github ? github->requests().size() : 0; }
    // The requests for the release archive.
    std::size_t archive_requests() const {
        std::size_t count = 0;
        if (github)
            for (const auto& request : github->requests()) count += request.target == archive_target;
        return count;
    }
    std::size_t asset_requests() const {
        std::size_t count = 0;
        if (github)
            for (const auto& request : github->requests())
                count += request.target.find("/assets/") != std::string::npos;
        return count;
    }

    kiv_e2e::Options options(const fs::path& program, std::map<std::string, std::string> env = {}) const {
        env.emplace("HOME", (root / "home").string());
        env.emplace("KIV_HTTP_TIMEOUT", "2");
        if (github) env.emplace("KIV_GITHUB_API_URL", github->origin());
        return {.env = std::move(env),
                .unset = {"SCOOP", "SCOOP_GLOBAL", "UV_TOOL_DIR", "PIPX_HOME"},
                .program = program.string()};
    }
    kiv_e2e::Result update(const fs::path& program, const std::vector<std::string>& args = {},
                           const std::map<std::string, std::string>& env = {}) const {
        std::vector<std::string> words = {"system", "update"};
        words.insert(words.end(), args.begin(), args.end());
        return kiv_e2e::run_kiv(words, options(program, env));
    }

    // The names in the folder.
    static std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // The copy is still the program it was and runs.
    static void expect_untouched(const fs::path& executable) {
        EXPECT_TRUE(fs::equivalent(executable, signed_program)) << executable;
        const auto version = kiv_e2e::run_kiv({"--version"}, {.program = executable.string()});
        EXPECT_EQ(version.out, "kiv " + running + "\n") << version.err;
    }

    kiv_e2e::SampleFolder folder;
    fs::path root = fs::canonical(folder.root());
    std::unique_ptr<FakeHttpServer> github;
    std::string archive_target;
};

std::string pinned_toolchain_command() {
    std::string command = KIV_TOOLCHAIN_PINNED_INSTALL_COMMAND;
    command.replace(command.find("{version}"), 9, newer);
    return command;
}

// The program in the release, which reports the newer version: a script, so that the release zip
// stays small.
const std::string& release_program() {
    static const std::string script = "#!/bin/sh\necho 'kiv " + newer + "'\n";
    return script;
}

TEST(SystemUpdate, CheckReportsTheNewerReleaseAndChangesNothing) {
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    s.serve_release(release_zip("#!/bin/sh\n", receipt));
    // Plain lines, whatever the log level and format.
    for (const std::vector<std::string>& global :
         {std::vector<std::string>{}, {"--log-format", "json", "-q"}}) {
        std::vector<std::string> words = global;
        words.insert(words.end(), {"system", "update", "--check"});
        const auto checked = kiv_e2e::run_kiv(words, s.options(kiv));
        EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
        EXPECT_EQ(checked.out,
                  "Update available: " + running + " → " + newer + ", run `kiv system update`\n");
    }
    const auto named = s.update(kiv, {"v" + newer, "--check"});
    EXPECT_EQ(named.out,
              "Update available: " + running + " → " + newer + ", run `kiv system update v" + newer + "`\n");
    EXPECT_EQ(s.asset_requests(), 0u);
    SelfUpdate::expect_untouched(kiv);
    EXPECT_EQ(SelfUpdate::names_in(s.root / "bin"), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
}

TEST(SystemUpdate, AnUpdateReplacesTheProgramWithTheReleasesOne) {
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    const std::string zip_receipt = R"({"schema": 1, "source": "release_archive", "built": "by the test"})";
    s.serve_release(release_zip(release_program(), zip_receipt));

    const auto updated = s.update(kiv);
    EXPECT_EQ(updated.code, 0) << updated.out << updated.err;
    EXPECT_EQ(updated.out,
              "Updated kiv from " + running + " to " + newer + "\nRelease notes: " + web_url() +
                  "/releases/tag/v" + newer +
                  "\nPlugins aren't updated; run `kiv plugin update <plugin>` in a project to update "
                  "them.\n");
    EXPECT_FALSE(fs::equivalent(kiv, signed_program));
    EXPECT_EQ(bytes_of(kiv), release_program());
    struct stat info {};
    ASSERT_EQ(::stat(kiv.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(s.folder.read("bin/kiv-receipt.json"), zip_receipt);
    // Neither kiv.old nor the temporary file is left.
    EXPECT_EQ(SelfUpdate::names_in(s.root / "bin"), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
    EXPECT_TRUE(fs::exists(signed_program));

    // The new program runs, and is the newer version.
    EXPECT_EQ(kiv_e2e::run_kiv({"--version"}, {.program = kiv.string()}).out, "kiv " + newer + "\n");
}

const std::string left_untouched = ". Your existing kiv (" + running + ") is untouched.";

struct FailedUpdate {
    std::string name;
    std::vector<Asset> assets;
    std::string message;  // the error line's start
    std::vector<std::string> args = {};
};

// A release whose SHA256SUMS vouches for the zip.
FailedUpdate signed_zip(std::string name, const std::string& zip, std::string message) {
    return {
        std::move(name), {{"SHA256SUMS", checksum_line(zip, archive)}, {archive, zip}}, std::move(message)};
}

// Each update of the release v{newer} with these assets fails with exit code 1, and the program
// in place and its folder stay as they were.
void expect_failed_updates(const std::vector<FailedUpdate>& cases) {
    for (const FailedUpdate& c : cases) {
        SelfUpdate s;
        const fs::path kiv = s.copy("bin/kiv");
        s.serve({{"v" + newer, c.assets}});
        const auto failed = s.update(kiv, c.args);
        EXPECT_EQ(failed.code, 1) << c.name << failed.out << failed.err;
        EXPECT_TRUE(failed.out.starts_with(error_prefix + c.message)) << c.name << "\n" << failed.out;
        SelfUpdate::expect_untouched(kiv);
        EXPECT_EQ(SelfUpdate::names_in(s.root / "bin"), (std::set<std::string>{"kiv", "kiv-receipt.json"}))
            << c.name;
    }
}

TEST(SystemUpdate, AFailedUpdateLeavesTheProgramInPlace) {
    const std::string zip = release_zip("#!/bin/sh\necho new\n", receipt);
    const std::string tag = "v" + newer;
    expect_failed_updates({
        {"wrong digest",
         {{"SHA256SUMS", checksum_line(zip + "x", archive)}, {archive, zip}},
         "the update failed: " + archive + " doesn't match its SHA256SUMS entry (expected " +
             digest::sha256_hex(zip + "x") + ", got " + digest::sha256_hex(zip) + ")" + left_untouched},
        {"no archive",
         {{"SHA256SUMS", checksum_line(zip, archive)}},
         "release " + tag + " has no " + archive + left_untouched},
        {"no checksums", {{archive, zip}}, "release " + tag + " has no SHA256SUMS" + left_untouched},
        {"no entry",
         {{"SHA256SUMS", checksum_line(zip, "kiv-" + newer + "-windows-x86_64.zip")}, {archive, zip}},
         "the update failed: SHA256SUMS of " + tag + " has no entry for " + archive + left_untouched},
        {"not a zip",
         {{"SHA256SUMS", checksum_line("PK", archive)}, {archive, "PK"}},
         "the update failed: bad archive: "},
        {"no such release", {}, "there's no kiv release 9.9.9; see " + web_url() + "/releases", {"9.9.9"}},
        // The archive's download stops half-way and the server goes silent.
        {"download stalls",
         {{"SHA256SUMS", checksum_line(zip, archive)},
          {archive, zip, FakeResponse{.stall_after = zip.size() / 2}}},
         "the update failed: "},
    });
    // The checksum list comes first: without it the archive isn't downloaded.
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    s.serve({{tag, {{archive, zip}}}});
    s.update(kiv);
    EXPECT_EQ(s.asset_requests(), 0u);
}

// A signed release is still refused when its archive has the wrong shape (a link's data is its
// target's path, which would install as a few bytes of text; of two programs neither is the one),
// or when its program doesn't run and name the release's version before the swap.
TEST(SystemUpdate, AReleaseWhoseProgramIsntOneFileThatRunsIsRefused) {
    const std::string inside = "kiv-" + newer + "/kiv";
    expect_failed_updates({
        signed_zip("kiv is a link",
                   zip::testing::write_zip(
                       {{.name = inside, .data = "/bin/sh", .deflate = false, .unix_mode = 0120777}}),
                   "the update failed: the archive has no kiv" + left_untouched),
        signed_zip("two programs",
                   zip::testing::write_zip({{.name = inside, .data = release_program()},
                                            {.name = "kiv", .data = release_program()}}),
                   "the update failed: the archive holds more than one kiv" + left_untouched),
        signed_zip("not a program", release_zip("/bin/sh", receipt),
                   "the update failed: the release's kiv doesn't run (Exec format error)" + left_untouched),
        signed_zip(
            "a program that fails", release_zip("#!/bin/sh\nexit 3\n", receipt),
            "the update failed: the release's kiv doesn't run (`kiv --version` ended with exit code 3)" +
                left_untouched),
        signed_zip("another version", release_zip("#!/bin/sh\necho 'kiv " + running + "'\n", receipt),
                   "the update failed: the release's kiv doesn't report version " + newer + " to --version" +
                       left_untouched),
    });
}

// No line of SHA256SUMS is trusted before its signature holds for the release signing key built
// into kiv: whoever can change a release's files can't sign them. The archive is never fetched.
TEST(SystemUpdate, OnlyAChecksumListSignedWithTheReleaseKeyIsTrusted) {
    const std::string zip = release_zip(release_program(), receipt);
    const std::string list = checksum_line(zip, archive);
    const std::string tag = "v" + newer;
    const std::string untouched = ". Your existing kiv (" + running + ") is untouched.\n";
    const std::string failed = "the update failed: the signature of SHA256SUMS of " + tag + " doesn't hold (";
    struct Case {
        std::string name;
        std::optional<std::string> signature;  // none: the release has no SHA256SUMS.minisig
        std::string message;
    };
    const Case cases[] = {
        {"no signature", std::nullopt, "release " + tag + " has no SHA256SUMS.minisig" + untouched},
        {"the signature of other bytes", list_signature(list + "\n"),
         failed + "The signature verification failed)" + untouched},
        {"another key's", list_signature(list, minisign_test::make_key_pair()),
         failed + "The signature was created with a different key than the one provided)" + untouched},
        {"a signature of another file", list_signature(list, test_keys(), "SHA256SUMS.txt"),
         failed + "the signature is for another file than SHA256SUMS)" + untouched},
        {"no signature at all", "not a signature", failed + "Invalid encoding in minisign data)" + untouched},
    };
    for (const Case& c : cases) {
        SelfUpdate s;
        const fs::path kiv = s.copy("bin/kiv");
        std::vector<Asset> assets = {{"SHA256SUMS", list}, {archive, zip}};
        if (c.signature) assets.push_back({"SHA256SUMS.minisig", *c.signature});
        s.serve({{"v0.0.1", {}}, {tag, assets, false}});
        const auto refused = s.update(kiv);
        EXPECT_EQ(refused.code, 1) << c.name << refused.out << refused.err;
        EXPECT_EQ(refused.out, error_prefix + c.message) << c.name;
        EXPECT_EQ(s.archive_requests(), 0u) << c.name;
        SelfUpdate::expect_untouched(kiv);
        EXPECT_EQ(SelfUpdate::names_in(s.root / "bin"), (std::set<std::string>{"kiv", "kiv-receipt.json"}))
            << c.name;
    }
}

// Killed at any step of the replacement, the update leaves a program that runs under the
// executable's name, the old one or the new one. strace kills kiv as it enters its n-th link,
// rename or removal of a file (the temporary file, kiv.old, kiv, the receipt), for n = 1, 2, ...
// of each in turn, until the update gets to its end. (strace counts each call on its own.)
TEST(SystemUpdate, KilledAtAnyStepTheProgramIsThere) {
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace) ||
        kiv_e2e::run_kiv({"-qq", "-o", "/dev/null", "/bin/true"}, {.program = strace}).code != 0)
        GTEST_SKIP() << "strace can't trace processes here";
    const std::string zip = release_zip(release_program(), receipt);
    int kills = 0;
    for (const std::string calls : {"link,linkat", "rename,renameat,renameat2", "unlink,unlinkat"}) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE("killed at " + calls + " " + std::to_string(step));
            SelfUpdate s;
            const fs::path kiv = s.copy("bin/kiv");
            s.serve_release(zip);
            // LeakSanitizer can't run in a traced process.
            kiv_e2e::Options options = s.options(strace, {{"ASAN_OPTIONS", "detect_leaks=0"}});
            const auto update =
                kiv_e2e::run_kiv({"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                                  "inject=" + calls + ":signal=KILL:when=" + std::to_string(step),
                                  kiv.string(), "system", "update"},
                                 options);
            ASSERT_TRUE(fs::exists(kiv)) << update.out << update.err;
            const auto version = kiv_e2e::run_kiv({"--version"}, {.program = kiv.string()});
            EXPECT_TRUE(version.out == "kiv " + running + "\n" || version.out == "kiv " + newer + "\n")
                << version.out << version.err;
            if (update.code == 0) {
                EXPECT_EQ(version.out, "kiv " + newer + "\n");
                break;
            }
            ++kills;
            ASSERT_LT(step, 10) << update.out << update.err;
        }
    }
    // The removals of the temporary file's name and of kiv.old (twice), the link and two renames.
    EXPECT_GE(kills, 6);
}

TEST(SystemUpdate, AZipWithoutTheProgramIsRefusedAfterTheDigestCheck) {
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    s.serve_release(zip::testing::write_zip({{.name = "kiv-" + newer + "/README", .data = "no program"}}));
    const auto failed = s.update(kiv);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.out, error_prefix + "the update failed: the archive has no kiv. Your existing kiv (" +
                              running + ") is untouched.\n");
    SelfUpdate::expect_untouched(kiv);
}

// A file-size limit below the new program's size: the temporary file can't be written whole.
TEST(SystemUpdate, AFullDiskLeavesTheProgramInPlace) {
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    s.serve_release(release_zip(std::string(64 * 1024, '#'), receipt));
    kiv_e2e::Options options = s.options("/usr/bin/prlimit");
    const auto failed = kiv_e2e::run_kiv({"--fsize=16384", kiv.string(), "system", "update"}, options);
    EXPECT_NE(failed.code, 0) << failed.out << failed.err;
    SelfUpdate::expect_untouched(kiv);
    EXPECT_FALSE(fs::exists(s.root / "bin/kiv.old"));
}

TEST(SystemUpdate, AFolderTheUserCantWriteToIsNamed) {
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    s.serve_release(release_zip("#!/bin/sh\n", receipt));
    kiv_e2e::Result failed;
    if (::geteuid() == 0) {
        // Root writes anywhere: the update runs as the unprivileged user nobody.
        kiv_e2e::Options options = s.options("/usr/bin/setpriv");
        failed = kiv_e2e::run_kiv(
            {"--reuid=65534", "--regid=65534", "--clear-groups", kiv.string(), "system", "update"}, options);
    } else {
        fs::permissions(s.root / "bin", fs::perms(0555));
        failed = s.update(kiv);
        fs::permissions(s.root / "bin", fs::perms(0755));
    }
    EXPECT_EQ(failed.code, 1) << failed.out << failed.err;
    EXPECT_EQ(failed.out,
              error_prefix + "the update failed: can't write to " + (s.root / "bin").string() +
                  " (permission denied); re-run with the permissions needed to change it (for example "
                  "with sudo). Your existing kiv (" +
                  running + ") is untouched.\n");
    SelfUpdate::expect_untouched(kiv);
}

TEST(SystemUpdate, ACopyOfUnknownOriginIsRefusedWithoutARequest) {
    SelfUpdate s;
    s.serve_release(release_zip("#!/bin/sh\n", receipt));
    for (const std::optional<std::string>& beside :
         {std::optional<std::string>{}, std::optional<std::string>{R"({"source": "release_archive"})"},
          std::optional<std::string>{R"({"schema": 1, "source": "somewhere"})"}}) {
        SelfUpdate fresh;
        const fs::path kiv = fresh.copy("bin/kiv", beside);
        const auto refused = fresh.update(kiv, {}, {{"KIV_GITHUB_API_URL", s.github->origin()}});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.out.starts_with(error_prefix + "can't update this kiv (" + kiv.string() +
                                            "): it wasn't installed from a KIV release ("))
            << refused.out;
        EXPECT_NE(
            refused.out.find("    curl -fsSL " + web_url() + "/releases/latest/download/install.sh | sh\n"),
            std::string::npos)
            << refused.out;
        EXPECT_NE(refused.out.find("    " + std::string(KIV_TOOLCHAIN_INSTALL_COMMAND) + "\n"),
                  std::string::npos);
        SelfUpdate::expect_untouched(kiv);
    }
    EXPECT_EQ(s.requests(), 0u);
}

// A copy that a package manager put in place is never replaced: its command is printed.
TEST(SystemUpdate, APackageManagersCopyPrintsItsCommand) {
    const std::string pin_note =
        "If kiv-cli is pinned in a project's or Databricks job's dependencies, bump the pin there too.\n";
    const std::string toolchain_record = std::string(R"({"installs": {"kiv-cli )") + running + " (" +
                                         KIV_TOOLCHAIN_SPARSE_SOURCE + ")\": {\"bins\": [\"kiv\"]}}}";
    struct Case {
        std::string layout;  // where the copy lies below the root
        std::optional<std::string> receipt;
        std::string label;
        std::string command;  // "{root}" stands for the root
        std::vector<std::string> args = {};
        std::map<std::string, std::string> env = {};
        std::string note = "";
    };
    const Case cases[] = {
        {"homebrew/Cellar/kiv/" + running + "/bin/kiv", std::nullopt, "Homebrew", "brew upgrade kiv"},
        {"Scoop/Apps/kiv/current/kiv", std::nullopt, "Scoop", "scoop update kiv"},
        {"scoop-home/shims/kiv",
         std::nullopt,
         "Scoop",
         "scoop update kiv",
         {},
         {{"SCOOP", "{root}/scoop-home"}}},
        {"scoop-home/shims/kiv",
         std::nullopt,
         "Scoop",
         "scoop install kiv@" + newer,
         {newer},
         {{"SCOOP_GLOBAL", "{root}/scoop-home"}}},
        // The toolchain's installer is given the target version, with or without VERSION.
        {"cargo-home/bin/kiv", std::nullopt, KIV_TOOLCHAIN_INSTALLER, pinned_toolchain_command()},
        {"uv/tools/kiv-cli/bin/kiv", pypi_receipt, "uv", "uv tool upgrade kiv-cli", {}, {}, pin_note},
        {"uv/tools/kiv-cli/bin/kiv",
         pypi_receipt,
         "uv",
         "uv tool install --force kiv-cli==" + newer,
         {newer},
         {},
         pin_note},
        {"pipx/venvs/kiv-cli/bin/kiv", pypi_receipt, "pipx", "pipx upgrade kiv-cli", {}, {}, pin_note},
        {"env/lib/python3.12/site-packages/kiv/bin/kiv",
         pypi_receipt,
         "pip",
         "{root}/env/bin/python -m pip install -U kiv-cli",
         {},
         {},
         pin_note},
        {"plain/bin/kiv", pypi_receipt, "pip", "python -m pip install -U kiv-cli", {}, {}, pin_note},
    };
    const auto with_root = [](std::string text, const fs::path& root) {
        if (const auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, root.string());
        return text;
    };
    for (const Case& c : cases) {
        SelfUpdate s;
        s.serve_release(release_zip("#!/bin/sh\n", receipt));
        const fs::path kiv = s.copy(c.layout, c.receipt);
        s.folder.file("cargo-home/" + std::string(KIV_TOOLCHAIN_INSTALL_RECORD), toolchain_record);
        s.folder.file("env/bin/python", "");
        std::map<std::string, std::string> env;
        for (const auto& [name, value] : c.env) env[name] = with_root(value, s.root);
        std::string expected = "kiv is installed with " + c.label + ". Update available: " + running + " → " +
                               newer + ". Update it with:\n  " + with_root(c.command, s.root) + "\n" + c.note;

        std::vector<std::string> checked_args = c.args;
        checked_args.push_back("--check");
        const auto checked = s.update(kiv, checked_args, env);
        EXPECT_EQ(checked.code, 0) << c.layout << checked.out << checked.err;
        EXPECT_EQ(checked.out, expected) << c.layout;
        // Without --check the update is still to be done by hand.
        const auto updated = s.update(kiv, c.args, env);
        EXPECT_EQ(updated.code, 1) << c.layout << updated.out << updated.err;
        EXPECT_EQ(updated.out, expected) << c.layout;
        EXPECT_EQ(s.asset_requests(), 0u) << c.layout;
        SelfUpdate::expect_untouched(kiv);
    }
}

// An update killed once it has written the new program beside the old one, before the swap,
// leaves `.kiv-update-<pid>.tmp`; the next update removes it. strace kills kiv as it enters the
// link that keeps the old program as kiv.old.
TEST(SystemUpdate, TheNextUpdateRemovesWhatAKilledOneLeft) {
    if (!kiv_e2e::strace_can_trace()) GTEST_SKIP() << "strace can't trace processes here";
    SelfUpdate s;
    const fs::path kiv = s.copy("bin/kiv");
    s.serve_release(release_zip(release_program(), receipt));
    // LeakSanitizer can't run in a traced process.
    const auto killed = kiv_e2e::run_kiv(
        kiv_e2e::killed_at_call("link,linkat", 1, kiv.string(), kiv.string(), {"system", "update"}),
        s.options(kiv_e2e::strace_program, {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    EXPECT_NE(killed.code, 0) << killed.out << killed.err;
    SelfUpdate::expect_untouched(kiv);
    std::set<std::string> left = SelfUpdate::names_in(s.root / "bin");
    left.erase("kiv");
    left.erase("kiv-receipt.json");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with(".kiv-update-")) << *left.begin();

    const auto updated = s.update(kiv);
    EXPECT_EQ(updated.code, 0) << updated.out << updated.err;
    EXPECT_EQ(SelfUpdate::names_in(s.root / "bin"), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
}

}  // namespace
