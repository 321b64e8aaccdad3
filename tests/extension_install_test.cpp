// `kiv extension install|update` of the built program: a signed companion installed from the
// registry, every refusal that comes before the download (with no request made), every check of
// the downloaded bytes (with nothing written), and the consent question on a real terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "lib/term/tests/pseudo_terminal.h"
#include "tests/extension_registry.h"
#include "tests/kiv_process.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::artifact_file;
using kiv_e2e::companion_archive;
using kiv_e2e::has_line;
using kiv_e2e::PublishedArtifact;
using kiv_e2e::PublishedExtension;
using kiv_e2e::PublishedVersion;

using kiv_e2e::error_prefix;

// kiv-mcp 1.0.0 and 1.1.0 as archives, served over https and signed with the test key.
struct McpRegistry : kiv_e2e::ExtensionRegistry {
    // Both versions are served from the start. What a test offers in the index is decided
    // separately, by publish(), so a served version can be left out.
    McpRegistry() {
        serve({{artifact_file("kiv-mcp", "1.0.0"), old_archive},
               {artifact_file("kiv-mcp", "1.1.0"), new_archive}});
    }
    // Marked proprietary, so an install needs consent: the flag --accept-proprietary or an answer
    // on a terminal. The licence name reappears in the question and in extension.json.
    PublishedExtension mcp(std::vector<PublishedVersion> versions) const {
        return {
            .name = "kiv-mcp", .versions = std::move(versions), .license = "ACME EULA", .proprietary = true};
    }
    PublishedVersion version_1_0() const {
        return served_version("1.0.0", artifact_file("kiv-mcp", "1.0.0"), old_archive);
    }
    PublishedVersion version_1_1() const {
        return served_version("1.1.0", artifact_file("kiv-mcp", "1.1.0"), new_archive);
    }
    // The layout the tests expect: a folder for the extension, one for each version in it, and the
    // executable named like the extension. Versions can therefore lie side by side.
    fs::path executable(const std::string& version) const {
        return extensions() / "kiv-mcp" / version / "kiv-mcp";
    }

    // Initialised where they are declared, so both archives exist when the constructor's body
    // serves them. They stay as members because the tests compute checksums and signatures from
    // the same bytes.
    const std::string old_archive = companion_archive("kiv-mcp", "mcp 1.0.0");
    const std::string new_archive = companion_archive("kiv-mcp", "mcp 1.1.0");
};

TEST(ExtensionInstall, InstallsTheNewestSignedVersionAndUpdateInstallsTheOneNamed) {
    McpRegistry r;
    // Both versions are on offer and the command names none, so the install has to choose 1.1.0 by
    // itself.
    r.publish({r.mcp({r.version_1_0(), r.version_1_1()})});

    const auto installed = r.kiv({"extension", "install", "kiv-mcp", "--accept-proprietary"});
    EXPECT_EQ(installed.code, 0) << installed.out << installed.err;
    EXPECT_TRUE(has_line(installed.out, " Installed  extension " + r.executable("1.1.0").string()))
        << installed.out;
    struct stat info {};
    ASSERT_EQ(::stat(r.executable("1.1.0").c_str(), &info), 0);
    // 0111 is octal for the execute bits of owner, group and others; all three must be set.
    EXPECT_EQ(info.st_mode & 0111, 0111u);
    // `current` holds the bare version without a line end, and it alone says which of the
    // installed versions is in use.
    EXPECT_EQ(r.folder.read("home/.kiv/extensions/kiv-mcp/current"), "1.1.0");
    // Compared as exact text, so the order of the keys counts too. The checksum is that of the
    // downloaded archive, not of the executable taken out of it.
    EXPECT_EQ(r.folder.read("home/.kiv/extensions/kiv-mcp/1.1.0/extension.json"),
              R"({"name":"kiv-mcp","version":"1.1.0","command":"mcp","license":"ACME EULA",)"
              R"("proprietary_license":true,"platform":"linux-x86_64","artifact_sha256":")" +
                  digest::sha256_hex(r.new_archive) + "\"}");
    EXPECT_EQ(r.requests(), 1u);

    // The alias, an older version named: installed beside the newer one, and `current` moves back.
    const auto older = r.kiv({"extension", "update", "kiv-mcp@1.0.0", "--accept-proprietary"});
    EXPECT_EQ(older.code, 0) << older.out << older.err;
    EXPECT_TRUE(has_line(older.out, " Installed  extension " + r.executable("1.0.0").string())) << older.out;
    EXPECT_EQ(r.folder.read("home/.kiv/extensions/kiv-mcp/current"), "1.0.0");
    // Going back to 1.0.0 must not remove the newer version.
    EXPECT_TRUE(fs::exists(r.executable("1.1.0")));

    // Installed already: downloaded and installed again.
    const auto again = r.kiv({"extension", "install", "kiv-mcp@1.0.0", "--accept-proprietary"});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_TRUE(has_line(again.out, " Installed  extension " + r.executable("1.0.0").string())) << again.out;
    // One download for each of the three installs: a version already on disk isn't taken as a
    // reason to skip the request.
    EXPECT_EQ(r.requests(), 3u);
}

// Each case must be refused from the name and the index alone. The proof is the request count,
// which stays at 0, and the extensions folder, which is never created.
TEST(ExtensionInstall, RefusesBeforeAnyDownload) {
    McpRegistry r;
    const PublishedVersion good = r.version_1_1();
    const PublishedArtifact& artifact = good.artifacts.at("linux-x86_64");
    // Wraps a changed artifact in an otherwise good version, so that a case differs from an
    // installable one only in the field it is about.
    const auto with = [&](PublishedArtifact changed) {
        return PublishedVersion{"1.1.0", {{"linux-x86_64", std::move(changed)}}};
    };
    // Cuts the 5 letters of `https` and puts `http` before the rest, so only the scheme differs
    // from the good address.
    const std::string plain_http = "http" + artifact.url.substr(5);
    // A proper https address on the same server, but its file name belongs to another extension.
    const std::string other_name = r.url(artifact_file("kiv-sheets", "1.1.0"));
    struct Case {
        std::string spec;
        PublishedVersion version;
        std::string message;
    };
    // `KIV-mcp` passes the rule for names and fails only in the registry, so case matters there.
    // Of the two bad checksums, the first has 63 digits, one too few, and the second has the full
    // 64 characters but ends in `g`, which is no hex digit: length and alphabet are tested apart.
    const Case cases[] = {
        {"", good, "invalid extension name"},
        {"@1.1.0", good, "invalid extension name"},
        {"kiv mcp", good, "invalid extension name"},
        {"kiv-mcp\xc3\xa9", good, "invalid extension name"},
        {"KIV-mcp", good, "extension `KIV-mcp` is not in this registry"},
        {"kiv-mcp@2.0.0", good, "no matching extension version"},
        {"kiv-mcp@1.1", good, "`1.1` isn't a semantic version: "},
        {"kiv-mcp", {"1.1.0", {{"windows-x86_64", artifact}}}, "no extension artifact for linux-x86_64"},
        {"kiv-mcp", with({other_name, artifact.sha256, artifact.minisig}),
         "extension artifact `kiv-sheets-1.1.0-linux-x86_64.tar.gz` doesn't match kiv-mcp 1.1.0 for "
         "linux-x86_64"},
        {"kiv-mcp", with({plain_http, artifact.sha256, artifact.minisig}),
         "extension artifacts must be downloaded over https"},
        {"kiv-mcp",
         with({(r.folder.root() / "served" / artifact_file("kiv-mcp", "1.1.0")).string(), artifact.sha256,
               artifact.minisig}),
         "extension artifacts must be downloaded over https"},
        {"kiv-mcp", with({artifact.url, artifact.sha256.substr(1), artifact.minisig}),
         "extension artifacts require a published SHA-256 checksum"},
        {"kiv-mcp", with({artifact.url, artifact.sha256.substr(1) + "g", artifact.minisig}),
         "extension artifacts require a published SHA-256 checksum"},
        {"kiv-mcp", with({artifact.url, artifact.sha256, std::nullopt}),
         "the extension artifact is not signed; download refused"},
    };
    // A local registry with a local artifact would be taken without https: the one case above
    // with a local path passes the registry over http, so that the index itself is remote.
    kiv::testing::FakeHttpServer index_server(
        {{"/packages.json", {kiv::testing::FakeResponse{.body_file = r.folder.root() / "packages.json"}}}});
    for (const Case& c : cases) {
        // Replaces the index for each case and offers that case's version alone, so no good
        // version is there to fall back on.
        r.publish({r.mcp({c.version})});
        // Only the case with a file path as its address starts with a slash; the others begin with
        // `http`.
        const bool local_artifact = c.version.artifacts.begin()->second.url.starts_with("/");
        std::map<std::string, std::string> env;
        if (local_artifact) env["KIV_REGISTRY_URL"] = index_server.url("/packages.json");
        const auto refused = r.kiv({"extension", "install", c.spec, "--accept-proprietary"}, env);
        EXPECT_EQ(refused.code, 2) << c.spec << refused.out << refused.err;
        // Compares the start of the output, since some messages go on with details that the cases
        // leave out.
        EXPECT_TRUE(refused.out.starts_with(error_prefix + c.message)) << c.spec << "\n" << refused.out;
        // The registry is shared by the whole loop, so the count also covers the cases before this
        // one.
        EXPECT_EQ(r.requests(), 0u) << c.spec << refused.out;
    }
    EXPECT_FALSE(fs::exists(r.extensions()));
}

TEST(ExtensionInstall, ABuildWithoutASigningKeyRefusesEveryExtension) {
    // The test has a meaning only for a build without a key, which is known at compile time; with
    // a key it is reported as skipped, not as passed.
    if (!std::string_view(KIV_BUILT_IN_SIGNING_KEY).empty())
        GTEST_SKIP() << "this kiv was built with an extension signing key";
    McpRegistry r;
    r.publish({r.mcp({r.version_1_1()})});
    kiv_e2e::Options options = r.options();
    // Swaps in the program that the condition above speaks of, while the other options stay those
    // of the registry, so the missing key is what makes the difference.
    options.program = KIV_EXECUTABLE;
    const auto refused =
        kiv_e2e::run_kiv({"extension", "install", "kiv-mcp", "--accept-proprietary"}, options);
    EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
    EXPECT_TRUE(has_line(refused.out, error_prefix +
                                          "this kiv was built without an extension signing key "
                                          "(KIV_EXTENSION_SIGNING_KEY), so it installs no extensions"))
        << refused.out;
    // The version offered is the good one, so its own data give no cause for a refusal; the
    // missing key must stop the command before the download.
    EXPECT_EQ(r.requests(), 0u);
    EXPECT_FALSE(fs::exists(r.extensions()));
}

// Here the index entry is well formed and the bytes are fetched. Each case breaks one check and
// satisfies those before it, so that the message shows which check refused.
TEST(ExtensionInstall, DiscardsADownloadThatFailsItsChecks) {
    const std::string file = artifact_file("kiv-mcp", "1.1.0");
    const std::string old_file = artifact_file("kiv-mcp", "1.0.0");
    const std::string archive = companion_archive("kiv-mcp", "mcp");
    const std::string signature = kiv_e2e::signature_for(archive, file);
    // `stranger` makes a signature that is valid in itself but comes from a key kiv doesn't
    // accept; `fixture` is the pair the other signatures here are made with.
    const minisign_test::KeyPair stranger = minisign_test::make_key_pair();
    const minisign_test::KeyPair fixture = minisign_test::fixture_key_pair();
    // Signs with the accepted key, so a case can vary the comment or the algorithm and nothing
    // else.
    const auto signed_as = [&](const std::string& bytes, const minisign_test::SignOptions& options) {
        return minisign_test::sign(fixture, bytes, options);
    };
    // The trusted comment changed to name this file, the global signature left as it was.
    std::string edited = kiv_e2e::signature_for(archive, old_file);
    // In minisign the global signature covers the trusted comment as well, so renaming the file in
    // the comment has to fail the verification even though the name now fits.
    edited.replace(edited.find(old_file), old_file.size(), file);
    // Both files have the expected name, in different folders. Taking either would be a guess, so
    // the archive has to be refused.
    const std::string two =
        tar_test::write_tar_gz({{"a/kiv-mcp", "#!/bin/sh\n"}, {"b/kiv-mcp", "#!/bin/sh\n"}});
    // The name is right but the entry is a link to a program outside the archive, which must not
    // count as the executable. The folder below tests the same for another kind of entry.
    const std::string link = tar_test::write_tar_gz({{"kiv-mcp", "/bin/sh", tar_test::EntryType::symlink}});
    const std::string folder = tar_test::write_tar_gz({{"kiv-mcp", "", tar_test::EntryType::folder}});

    struct Case {
        std::string name;
        std::string bytes;
        std::string sha256;
        std::string minisig;
        std::string message;
    };
    const std::string cause = "extension signature check failed (";
    // `checksum` carries the hash of other bytes with a good signature, while the signature cases
    // carry the right hash. The last three have both right, so only the contents of the archive
    // can refuse them. In `another file` the signed name merely has `.old` added, so a match on
    // the beginning of the name isn't enough.
    const Case cases[] = {
        {"checksum", archive, digest::sha256_hex(archive + "x"), signature,
         "extension artifact checksum mismatch; download discarded"},
        {"another key", archive, digest::sha256_hex(archive),
         minisign_test::sign(stranger, archive, {.trusted_comment = "file:" + file}),
         cause + "The signature was created with a different key than the one provided); download discarded"},
        {"legacy", archive, digest::sha256_hex(archive),
         signed_as(archive, {.trusted_comment = "file:" + file, .algorithm = "Ed"}),
         cause + "This signature algorithm is not supported by this implementation); download discarded"},
        {"bytes signed are others", archive, digest::sha256_hex(archive),
         kiv_e2e::signature_for(archive + "x", file),
         cause + "The signature verification failed); download discarded"},
        {"another file", archive, digest::sha256_hex(archive),
         signed_as(archive, {.trusted_comment = "timestamp:1\tfile:" + file + ".old"}),
         cause + "the signature is for another file than " + file + "); download discarded"},
        // An older artifact with its own valid signature, published again under the new name.
        {"replayed", archive, digest::sha256_hex(archive), kiv_e2e::signature_for(archive, old_file),
         cause + "the signature is for another file than " + file + "); download discarded"},
        {"edited comment", archive, digest::sha256_hex(archive), edited,
         cause + "The signature verification failed); download discarded"},
        {"not minisign", archive, digest::sha256_hex(archive), "untrusted comment: x\nnot base64\n",
         cause + "Invalid encoding in minisign data); download discarded"},
        {"two executables", two, digest::sha256_hex(two), kiv_e2e::signature_for(two, file),
         "extension archive contains duplicate executables"},
        {"only a link", link, digest::sha256_hex(link), kiv_e2e::signature_for(link, file),
         "extension archive has no expected executable"},
        {"only a folder", folder, digest::sha256_hex(folder), kiv_e2e::signature_for(folder, file),
         "extension archive has no expected executable"},
    };
    for (const Case& c : cases) {
        // A new registry for each case, so the request count and the extensions folder start from
        // nothing.
        kiv_e2e::ExtensionRegistry r;
        r.serve({{file, c.bytes}});
        r.publish({{.name = "kiv-mcp",
                    .versions = {{"1.1.0", {{"linux-x86_64", {r.url(file), c.sha256, c.minisig}}}}}}});
        const auto failed = r.kiv({"extension", "install", "kiv-mcp", "--accept-proprietary"});
        EXPECT_EQ(failed.code, 2) << c.name << failed.out << failed.err;
        EXPECT_TRUE(has_line(failed.out, error_prefix + c.message)) << c.name << "\n" << failed.out;
        // Exactly one request shows that the refusal came after the download, unlike in
        // RefusesBeforeAnyDownload.
        EXPECT_EQ(r.requests(), 1u) << c.name;
        // Not even an empty folder may stay behind: the checks must be over before the first
        // write.
        EXPECT_FALSE(fs::exists(r.extensions())) << c.name;
    }
}

// The question goes to the terminal on standard error and is answered on standard input.
TEST(ExtensionInstall, AsksOnATerminal) {
    const std::string question =
        "Extension `kiv-mcp` 1.1.0 is licensed under ACME EULA (proprietary), separately from KIV. Install "
        "it? "
        "[y/N] ";
    struct Case {
        std::string answer;
        int code;
    };
    // Blanks and capitals don't matter in a yes. An empty line takes the default, which is no, and
    // `yess` shows that the whole word is looked at, not its first letter. Declining ends with 1,
    // apart from the 2 of a refusal or an error.
    for (const Case& c : {Case{" Y \n", 0}, Case{"N\n", 1}, Case{"\n", 1}, Case{"yess\n", 1}}) {
        McpRegistry r;
        r.publish({r.mcp({r.version_1_0(), r.version_1_1()})});
        term::testing::PseudoTerminal terminal;
        kiv_e2e::Options options = r.options();
        // Input and standard error share the terminal, while standard output stays captured, so
        // the question can't get mixed into `ended.out`.
        options.stdin_fd = options.stderr_fd = terminal.terminal();
        // Started without waiting for its end, as the test has to answer while kiv is running.
        kiv_e2e::KivProcess process({"extension", "install", "kiv-mcp"}, options);
        // The answer is typed only after the question has arrived. Comparing all that was read
        // also shows that nothing came before the question.
        EXPECT_EQ(terminal.read_until_contains("[y/N] "), question) << c.answer;
        terminal.type(c.answer);
        // The result is held by reference, so it is valid only as long as `process`.
        const auto& ended = process.finish();
        EXPECT_EQ(ended.code, c.code) << c.answer << ended.out;
        if (c.code == 0) {
            EXPECT_TRUE(has_line(ended.out, " Installed  extension " + r.executable("1.1.0").string()))
                << ended.out;
            continue;
        }
        // Declined: nothing printed after the question, nothing downloaded or written.
        EXPECT_EQ(ended.out, "") << c.answer;
        // That nothing more comes can only be seen by waiting, here for 50 milliseconds.
        EXPECT_EQ(terminal.read_for(std::chrono::milliseconds(50)), "") << c.answer;
        // The question therefore comes before the download: declining costs no request.
        EXPECT_EQ(r.requests(), 0u) << c.answer;
        EXPECT_FALSE(fs::exists(r.extensions())) << c.answer;
    }
}

TEST(ExtensionInstall, WithoutATerminalNobodyIsAsked) {
    McpRegistry r;
    r.publish({r.mcp({r.version_1_1()})});
    // Standard input offers a `y`, but from a file. Consent counts only from a terminal, so a
    // script can't give it by piping an answer.
    r.folder.file("answer", "y\n");
    kiv_e2e::Options options = r.options();
    options.stdin_file = (r.folder.root() / "answer").string();
    const auto piped = kiv_e2e::run_kiv({"extension", "install", "kiv-mcp"}, options);
    // Ends with 2, not with the 1 of a declined question, because nobody was asked.
    EXPECT_EQ(piped.code, 2) << piped.out << piped.err;
    EXPECT_EQ(piped.out,
              error_prefix + "not installed: review the licence, then pass --accept-proprietary\n");
    // The question would have gone to standard error, so its being empty shows that it was never
    // put.
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(r.requests(), 0u);
    EXPECT_FALSE(fs::exists(r.extensions()));
}

}  // namespace
