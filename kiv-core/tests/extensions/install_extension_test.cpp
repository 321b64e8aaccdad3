// Installing an extension version: the version chosen, the consent question on a real
// pseudo-terminal, every refusal before the download (with no request made), the checksum and
// signature checks after it, the executable taken out of the archive, and what is written.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kiv-core/src/extensions/install_extension.h"
#include "kiv-core/src/plugins/signing_key.h"
#include "kiv-core/tests/extensions/extension_fixture.h"
#include "lib/tar/tests/tar_writer.h"
#include "lib/term/tests/pseudo_terminal.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ExtensionInstallOutcome::Kind;
using tar_test::EntryType;
using tar_test::write_tar_gz;

// For an https artifact the file name has to be the extension's name, version and platform joined
// by hyphens, then a full stop and an ending. The same name goes into the signature's trusted
// comment, so the tests build both from this constant.
const std::string archive_name = "kiv-mcp-1.0.0-linux-x86_64.tar.gz";
const std::string script = companion_script();

class InstallExtension : public ExtensionTest {
  protected:
    // Consent is given by default, so most tests get past the question although the fixture's
    // descriptors are no terminal. The tests of the question itself call install_extension_version
    // with false.
    base::Result<ExtensionInstallOutcome> install(const Extension& extension,
                                                  std::optional<std::string_view> version = std::nullopt,
                                                  bool accept = true) {
        return install_extension_version(extension, version, accept, settings);
    }
    // kiv-mcp 1.0.0 in the archive served at its usual name.
    Extension served_mcp(const std::string& license = "MIT") {
        // The archive must be served before its record is made, because served_artifact takes the
        // address from the server that serve creates. The same bytes are served, hashed and
        // signed, which makes this the valid starting point that other tests alter.
        const std::string archive = write_tar_gz({{"kiv-mcp", script}});
        serve({{archive_name, archive}});
        return extension_named("kiv-mcp", {version_with("1.0.0", served_artifact(archive_name, archive))},
                               license);
    }
    // Looks for the .kiv folder itself, so a refusal that left even an empty folder behind would
    // be noticed.
    bool nothing_installed() const { return !fs::exists(kiv_home()); }
};

TEST_F(InstallExtension, InstallsTheGreatestVersionWithItsRecordAndCurrent) {
    const std::string archive = write_tar_gz({{"kiv-mcp", script}});
    const std::string file = "kiv-mcp-2.0.0-linux-x86_64.tgz";
    serve({{file, archive}, {"kiv-mcp-1.9.9-linux-x86_64.tgz", archive}});
    // The published checksum is turned to upper case to show that it is compared without regard to
    // case.
    ExtensionArtifact upper_case = served_artifact(file, archive);
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    for (char& c : upper_case.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // This address isn't served, so choosing one of the entries that carry it would make the
    // download fail. Its checksum and file name are left valid, so nothing but the address gives a
    // wrong choice away.
    ExtensionArtifact unserved = upper_case;
    unserved.url = url("none/" + file);
    // The greatest version stands neither first nor last, so neither position can pass for it. By
    // semantic version order 2.0.0 is above its own 2.0.0-rc.1, and 1.10.0-rc.1 is above 1.9.9
    // because 10 is compared with 9 as a number.
    Extension extension = extension_named(
        "kiv-mcp", {version_with("1.9.9", served_artifact("kiv-mcp-1.9.9-linux-x86_64.tgz", archive)),
                    version_with("2.0.0", unserved), version_with("2.0.0-rc.1", unserved),
                    // Of two equal entries the later one counts.
                    version_with("2.0.0", upper_case), version_with("1.10.0-rc.1", unserved)});
    extension.license = "Proprietary";
    extension.proprietary_license = true;

    auto installed = install(extension);
    ASSERT_TRUE(installed) << installed.error().message;
    const fs::path executable = version_folder("kiv-mcp", "2.0.0") / "kiv-mcp";
    EXPECT_EQ(*installed, (ExtensionInstallOutcome{Kind::installed, executable}));
    EXPECT_EQ(read_file(executable), script);
    struct stat status {};
    ASSERT_EQ(::stat(executable.c_str(), &status), 0);
    // The mask drops the file type that stat keeps in the same field and leaves the permissions:
    // all for the owner, read and execute for the others.
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    // The record is compared as one text, so the order of its members and the lack of spaces are
    // fixed too. The checksum is written in lower case although the registry gave it in capitals,
    // and the command mcp is derived from the name.
    EXPECT_EQ(
        read_file(version_folder("kiv-mcp", "2.0.0") / "extension.json"),
        R"({"name":"kiv-mcp","version":"2.0.0","command":"mcp","license":"Proprietary","proprietary_license":true,)"
        R"("platform":"linux-x86_64","artifact_sha256":")" +
            digest::sha256_hex(archive) + R"("})");
    EXPECT_EQ(read_file(kiv_home() / "extensions/kiv-mcp/current"), "2.0.0");
    // Exactly these two entries may remain; an archive or temporary file left beside them would
    // fail the test.
    EXPECT_EQ(entries(version_folder("kiv-mcp", "2.0.0")),
              (std::set<std::string>{"extension.json", "kiv-mcp"}));

    // An older version asked for moves `current` back; the newer one stays installed.
    extension.command = "serve";
    ASSERT_TRUE(install(extension, "1.9.9"));
    EXPECT_EQ(read_file(kiv_home() / "extensions/kiv-mcp/current"), "1.9.9");
    EXPECT_NE(read_file(version_folder("kiv-mcp", "1.9.9") / "extension.json")->find(R"("command":"serve")"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(executable));
    // One request for each of the two installs: the files of the other listed versions are not
    // fetched.
    EXPECT_EQ(requests(), 2u);
}

TEST_F(InstallExtension, ARequestedVersionMustBeListedExactly) {
    // The artifacts can be empty because each request below is refused while the version is being
    // chosen, before an artifact matters.
    Extension extension =
        extension_named("kiv-mcp", {version_with("1.4.0+build.7", {}), version_with("1.5.0", {})});
    // The build part counts in the match, so 1.4.0 doesn't find 1.4.0+build.7 although the two
    // rank equally in semantic versioning. A malformed text gives the parser's own message instead
    // of "no matching". An empty text is malformed too and isn't taken as a request for the
    // greatest version, which is what nullopt means.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"1.4.0", "no matching extension version"},
        {"1.4", "`1.4` isn't a semantic version: the patch number is missing"},
        {"", "an empty text isn't a semantic version"},
        {"1.0.0@x", "`1.0.0@x` isn't a semantic version: "},
    };
    for (const auto& [version, message] : cases) {
        auto refused = install(extension, *version);
        ASSERT_FALSE(refused) << *version;
        EXPECT_TRUE(refused.error().message.starts_with(message)) << refused.error().message;
    }
    EXPECT_EQ(install(extension_named("kiv-mcp", {})).error().message, "no matching extension version");
    EXPECT_TRUE(nothing_installed());
}

TEST_F(InstallExtension, EveryRefusalComesBeforeAnyDownload) {
    // The artifact is really served and valid, so an install that went too far would reach the
    // server and show up in the request count.
    const Extension mcp = served_mcp();
    // Keeps the colon with the port, so an origin that ends in :8443 gives ":8443", ready to be
    // put after a host.
    const std::string port = server->origin().substr(server->origin().rfind(':'));
    // Each case works on its own copy and changes one thing in a valid extension. The change
    // receives the copy and its linux-x86_64 artifact, both by reference, so that either can be
    // edited.
    const auto with = [&](auto change) {
        Extension extension = mcp;
        change(extension, extension.versions[0].artifacts["linux-x86_64"]);
        return extension;
    };
    struct Case {
        const char* what;
        Extension extension;
        std::string message;
        std::optional<std::string> registry = std::nullopt;
    };
    const Case cases[] = {
        {"another platform only", with([](Extension& e, ExtensionArtifact& a) {
             // The braces copy the artifact before the assignment replaces the map that `a` refers
             // into.
             e.versions[0].artifacts = {{"windows-x86_64", a}};
         }),
         "no extension artifact for linux-x86_64"},
        {"another extension's file",
         with([&](Extension&, ExtensionArtifact& a) { a.url = url("kiv-mcpx-1.0.0-linux-x86_64.tar.gz"); }),
         "extension artifact `kiv-mcpx-1.0.0-linux-x86_64.tar.gz` doesn't match kiv-mcp 1.0.0 for "
         "linux-x86_64"},
        {"no full stop after the platform",
         with([&](Extension&, ExtensionArtifact& a) { a.url = url("kiv-mcp-1.0.0-linux-x86_64"); }),
         "extension artifact `kiv-mcp-1.0.0-linux-x86_64` doesn't match kiv-mcp 1.0.0 for linux-x86_64"},
        {"a query is masked",
         with([&](Extension&, ExtensionArtifact& a) { a.url = url("x.tgz?token=secret"); }),
         "extension artifact `x.tgz?*****` doesn't match kiv-mcp 1.0.0 for linux-x86_64"},
        {"plain http, even on this machine", with([&](Extension&, ExtensionArtifact& a) {
             // The port is that of the https server, but no connection is tried: the scheme alone
             // decides, and the loopback address gets no exception.
             a.url = "http://127.0.0.1" + port + "/" + archive_name;
         }),
         "extension artifacts must be downloaded over https"},
        {"a file address counts as remote", with([&](Extension&, ExtensionArtifact& a) {
             // The file exists, so the refusal is due to the form of the address. The same file as
             // a plain path is refused in the next case only because the registry there is remote.
             a.url = "file://" + (folder / "served" / archive_name).string();
         }),
         "extension artifacts must be downloaded over https"},
        {"a local file from a remote registry",
         with([&](Extension&, ExtensionArtifact& a) { a.url = (folder / "served" / archive_name).string(); }),
         "extension artifacts must be downloaded over https", "https://127.0.0.1" + port + "/packages.json"},
        {"63 digits", with([](Extension&, ExtensionArtifact& a) { a.sha256.pop_back(); }),
         "extension artifacts require a published SHA-256 checksum"},
        {"65 digits", with([](Extension&, ExtensionArtifact& a) { a.sha256 += "0"; }),
         "extension artifacts require a published SHA-256 checksum"},
        {"a letter beyond f", with([](Extension&, ExtensionArtifact& a) { a.sha256[10] = 'g'; }),
         "extension artifacts require a published SHA-256 checksum"},
        {"no signature", with([](Extension&, ExtensionArtifact& a) { a.minisig.reset(); }),
         "the extension artifact is not signed; download refused"},
        // The https name check lets `..` through; the name check of the install itself doesn't.
        {"a name that climbs out", with([&](Extension& e, ExtensionArtifact& a) {
             e.name = "..";
             a.url = url("..-1.0.0-linux-x86_64.tar.gz");
         }),
         "invalid extension name `..` in the registry"},
        {"a name with a slash", with([](Extension& e, ExtensionArtifact&) { e.name = "a/b"; }),
         "invalid extension name `a/b` in the registry"},
    };
    for (const Case& c : cases) {
        // Nothing is written at this location, because the extension is handed to the installer
        // directly. Only the kind of location matters: an https address makes the registry remote,
        // and a local file is then no longer accepted as an artifact.
        environment.set("KIV_REGISTRY_URL", c.registry.value_or((folder / "packages.json").string()));
        auto refused = install(c.extension);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().message, c.message) << c.what;
    }
    // The settings belong to the fixture and stay changed for the rest of the test, so this step
    // comes after the loop, whose cases rely on the test key.
    settings.signing_key = signing_key_from_text("");
    EXPECT_EQ(
        install(mcp).error().message,
        "this kiv was built without an extension signing key (KIV_EXTENSION_SIGNING_KEY), so it installs no "
        "extensions");
    // One count at the end is enough for the loop and the key check together, since a single
    // request by any of them would show here.
    EXPECT_EQ(requests(), 0u);
    EXPECT_TRUE(nothing_installed());
}

TEST_F(InstallExtension, ChecksTheDownloadBeforeWritingAnything) {
    const std::string old_archive = write_tar_gz({{"kiv-mcp", "old"}});
    const std::string archive = write_tar_gz({{"kiv-mcp", script}});
    const std::string old_name = "kiv-mcp-0.9.0-linux-x86_64.tar.gz";
    // The older archive is served in a sub-folder under the new file name. It thereby passes the
    // name rule for https addresses, and it is left to the checks after the download to refuse it.
    serve({{archive_name, archive}, {"old/" + archive_name, old_archive}});
    const std::string comment = file_comment(archive_name);
    const auto signed_with = [&](const minisign_test::KeyPair& keys, const std::string& bytes,
                                 const minisign_test::SignOptions& options) {
        return minisign_test::sign(keys, bytes, options);
    };
    // Minisign signs twice: once over the file and once, globally, over that signature with the
    // trusted comment. This signature is valid in both respects for the old archive under its old
    // name, as a replay needs.
    const std::string old_signature =
        signed_with(keys(), old_archive, {.trusted_comment = file_comment(old_name)});
    // The old signature with a trusted comment naming the new file, its global signature kept.
    std::string moved_comment = old_signature;
    // Only the comment's text changes, so the global signature no longer covers what stands there
    // and verification has to fail.
    moved_comment.replace(moved_comment.find(old_name), old_name.size(), archive_name);
    minisign_test::KeyPair same_id = minisign_test::make_key_pair();
    // A fresh key that carries our identifier gets past the comparison of identifiers, so only the
    // check of the signature itself can turn it down.
    same_id.public_key.key_id = keys().public_key.key_id;

    struct Case {
        const char* what;
        std::string served_at;
        std::string sha256;
        std::string minisig;
        std::string cause;  // empty: the checksum mismatch
    };
    const std::string sha = digest::sha256_hex(archive);
    const std::string old_sha = digest::sha256_hex(old_archive);
    // The checksum is checked on its own: the first case has a valid signature and is still
    // refused for its digest. The other cases carry the digest of the bytes served, so it is the
    // signature that stops them. For the replayed archive digest and signature both hold, and only
    // the file name in the trusted comment gives it away. That name must match exactly, with its
    // case and without anything after it.
    const Case cases[] = {
        {"another checksum", archive_name, old_sha,
         signed_with(keys(), archive, {.trusted_comment = comment}), ""},
        {"another key", archive_name, sha,
         signed_with(minisign_test::make_key_pair(), archive, {.trusted_comment = comment}),
         "The signature was created with a different key than the one provided"},
        {"another key with our identifier", archive_name, sha,
         signed_with(same_id, archive, {.trusted_comment = comment}), "The signature verification failed"},
        {"a legacy signature", archive_name, sha,
         signed_with(keys(), archive, {.trusted_comment = comment, .algorithm = "Ed"}),
         "This signature algorithm is not supported by this implementation"},
        {"an unknown algorithm", archive_name, sha,
         signed_with(keys(), archive, {.trusted_comment = comment, .algorithm = "EX"}),
         "Unexpected signature algorithm"},
        {"not a signature", archive_name, sha, "untrusted comment: x\nnot base64\n",
         "Invalid encoding in minisign data"},
        {"the signature of other bytes", archive_name, sha,
         signed_with(keys(), old_archive, {.trusted_comment = comment}), "The signature verification failed"},
        {"another file's name", archive_name, sha,
         signed_with(keys(), archive, {.trusted_comment = file_comment("kiv-mcp-1.0.0-linux-x86_64.tgz")}),
         "the signature is for another file than kiv-mcp-1.0.0-linux-x86_64.tar.gz"},
        {"the name in another case", archive_name, sha,
         signed_with(keys(), archive, {.trusted_comment = file_comment("KIV-mcp-1.0.0-linux-x86_64.tar.gz")}),
         "the signature is for another file than kiv-mcp-1.0.0-linux-x86_64.tar.gz"},
        {"the name as part of a piece", archive_name, sha,
         signed_with(keys(), archive, {.trusted_comment = "file:" + archive_name + ".sig"}),
         "the signature is for another file than kiv-mcp-1.0.0-linux-x86_64.tar.gz"},
        // An older artifact, validly signed, served under the new name with its own checksum.
        {"a replayed older artifact", "old/" + archive_name, old_sha, old_signature,
         "the signature is for another file than kiv-mcp-1.0.0-linux-x86_64.tar.gz"},
        {"its comment moved to the new name", "old/" + archive_name, old_sha, moved_comment,
         "The signature verification failed"},
    };
    std::size_t downloads = 0;
    for (const Case& c : cases) {
        const ExtensionArtifact artifact{url(c.served_at), c.sha256, c.minisig};
        auto refused = install(extension_named("kiv-mcp", {version_with("1.0.0", artifact)}));
        ASSERT_FALSE(refused) << c.what;
        // A case without a cause expects the checksum message; the others expect their cause
        // inside the signature message.
        EXPECT_EQ(refused.error().message,
                  c.cause.empty() ? "extension artifact checksum mismatch; download discarded"
                                  : "extension signature check failed (" + c.cause + "); download discarded")
            << c.what;
        // The expected count rises by one for each case, which shows that every file was fetched
        // once, refused after the download and not tried again.
        EXPECT_EQ(requests(), ++downloads) << c.what;
    }
    EXPECT_TRUE(nothing_installed());

    // The piece may stand anywhere among the others.
    const ExtensionArtifact last_piece{
        url(archive_name), sha,
        signed_with(keys(), archive, {.trusted_comment = "a\tb:c\tfile:" + archive_name})};
    // The same archive that was refused above installs with a proper signature, so those refusals
    // weren't due to its content. The tabs divide this comment into three pieces, and the file
    // name stands in the last.
    ASSERT_TRUE(install(extension_named("kiv-mcp", {version_with("1.0.0", last_piece)})));
}

TEST_F(InstallExtension, TakesTheOneExecutableOutOfTheArchive) {
    struct Case {
        const char* what;
        std::string file_name;
        std::string bytes;
        std::string result;  // the executable's content, or "error: " and the message
    };
    // It starts with the zip signature but is no readable zip, so the case passes only if the
    // bytes are stored without being opened.
    const std::string zip = "PK\x03\x04 a zip archive is written as it came";
    const std::string gz = write_tar_gz({{"kiv-mcp", script}});
    // The executable is found by its exact base name at any depth, and only a regular file counts:
    // a folder, a symbolic link or a hard link of that name is passed over. Two matches are
    // refused rather than one being picked. Whether the bytes are unpacked at all depends on the
    // file name's ending, in lower case, which is why the same gzip data under .TGZ is installed
    // as it is.
    const Case cases[] = {
        {"in a sub-folder", "kiv-mcp.tgz",
         write_tar_gz(
             {{"pkg", "", EntryType::folder}, {"pkg/README", "read me"}, {"pkg/bin/kiv-mcp", script}}),
         script},
        {"two candidates", "kiv-mcp.tar.gz", write_tar_gz({{"a/kiv-mcp", script}, {"b/kiv-mcp", script}}),
         "error: extension archive contains duplicate executables"},
        {"only a folder of that name", "kiv-mcp.tgz",
         write_tar_gz({{"kiv-mcp", "", EntryType::folder}, {"kiv-mcp/x", "x"}}),
         "error: extension archive has no expected executable"},
        {"only a link of that name", "kiv-mcp.tgz",
         write_tar_gz({{"real", script}, {"bin/kiv-mcp", "../real", EntryType::symlink}}),
         "error: extension archive has no expected executable"},
        {"only a hard link of that name", "kiv-mcp.tgz",
         write_tar_gz({{"real", script}, {"bin/kiv-mcp", "real", EntryType::hardlink}}),
         "error: extension archive has no expected executable"},
        {"another extension's executable", "kiv-mcp.tgz",
         write_tar_gz({{"kiv-mcpx", script}, {"xkiv-mcp", script}}),
         "error: extension archive has no expected executable"},
        {"a zip is the executable itself", "kiv-mcp.zip", zip, zip},
        {"the ending in capitals is no archive", "kiv-mcp.TGZ", gz, gz},
    };
    // Local files from a local registry: no transport or name rule applies.
    for (const Case& c : cases) {
        const fs::path path = folder / "local" / c.file_name;
        write_file(path, c.bytes);
        // The checksum and the signature still apply to local files, so the trusted comment has to
        // name each case's own file.
        const ExtensionArtifact artifact =
            artifact_at(path.string(), c.bytes, {.trusted_comment = file_comment(c.file_name)});
        auto installed = install(extension_named("kiv-mcp", {version_with("1.0.0", artifact)}));
        // Success is judged by the content of the file on disk. The cases install the same version
        // into the same home, so a later success also has to replace the executable that an
        // earlier one left.
        const std::string result =
            installed ? *read_file(installed->executable) : "error: " + installed.error().message;
        EXPECT_EQ(result, c.result) << c.what;
    }
    const fs::path corrupt = folder / "local/kiv-mcp.tgz";
    write_file(corrupt, "not gzip at all");
    // The artifact is hashed and signed for exactly these bytes, so it passes both checks and
    // fails only when it is unpacked.
    auto unreadable = install(extension_named(
        "kiv-mcp", {version_with("1.0.0", artifact_at(corrupt.string(), "not gzip at all",
                                                      {.trusted_comment = file_comment("kiv-mcp.tgz")}))}));
    ASSERT_FALSE(unreadable);
    // The message comes from the unpacking and its wording isn't fixed here. It must only be
    // present and differ from the installer's own messages about extension archives and
    // signatures.
    EXPECT_FALSE(unreadable.error().message.starts_with("extension")) << unreadable.error().message;
    EXPECT_FALSE(unreadable.error().message.empty());
}

TEST_F(InstallExtension, AFailedWriteGivesTheSystemsText) {
    const Extension mcp = served_mcp();
    // A regular file in the folder's place makes the creation of anything below it fail with
    // ENOTDIR. Unlike withdrawn permissions, this also works when the tests run as root.
    write_file(kiv_home() / "extensions", "a file where the folder goes");
    auto failed = install(mcp);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Not a directory");
}

TEST_F(InstallExtension, AsksOnTheTerminalAndInstallsOnlyOnYes) {
    const Extension mcp = served_mcp();
    Extension proprietary = mcp;
    proprietary.license = "Acme EULA";
    proprietary.proprietary_license = true;
    // The answer is trimmed and read without regard to case, and only y or yes agrees. A bare
    // newline takes the default, which is no. The last entry is Ctrl-D, the end of input on a
    // terminal, and counts as no as well.
    const std::pair<std::string, bool> answers[] = {
        {"y\n", true},  {"YES\n", true},   {"  yes \t\n", true}, {"ye\n", false},
        {"N\n", false}, {"yess\n", false}, {"\n", false},        {"\x04", false},
    };
    std::size_t downloads = 0;
    for (const auto& [answer, installs] : answers) {
        // Each answer gets a terminal of its own, so neither unread input nor earlier output can
        // leak into the next case.
        term::testing::PseudoTerminal terminal;
        settings.terminal = {terminal.terminal(), terminal.terminal()};
        // The answer is typed before the question is asked and waits in the terminal's input;
        // otherwise the install call below would block on its read.
        terminal.type(answer);
        auto outcome = install_extension_version(mcp, std::nullopt, false, settings);
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->kind, installs ? Kind::installed : Kind::declined) << answer;
        // The comparison is exact, so a question asked twice or any further output would fail it.
        EXPECT_EQ(terminal.read_for(std::chrono::milliseconds(50)),
                  "Extension `kiv-mcp` 1.0.0 is licensed under MIT, separately from KIV. Install it? [y/N] ");
        // The expected count grows only with a yes, so a declined install must not have downloaded
        // anything. A repeated yes fetches the file again although the version is already
        // installed, giving 1, 2 and 3 for the first three answers.
        EXPECT_EQ(requests(), downloads += installs ? 1 : 0) << answer;
    }
    term::testing::PseudoTerminal terminal;
    settings.terminal = {terminal.terminal(), terminal.terminal()};
    terminal.type("n\n");
    EXPECT_EQ(install_extension_version(proprietary, std::nullopt, false, settings)->kind, Kind::declined);
    EXPECT_EQ(terminal.read_for(std::chrono::milliseconds(50)),
              "Extension `kiv-mcp` 1.0.0 is licensed under Acme EULA (proprietary), separately from KIV. "
              "Install it? "
              "[y/N] ");
}

TEST_F(InstallExtension, NeedsConsentWithoutATerminalToAskOn) {
    const Extension mcp = served_mcp();
    term::testing::PseudoTerminal terminal;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Both descriptors have to be terminals for the question to be asked. The first two pairs have
    // a terminal on one side only, and the last has none.
    const ConsentTerminal without[] = {{pipe_fds[0], terminal.terminal()},
                                       {terminal.terminal(), no_terminal_},
                                       {no_terminal_, no_terminal_}};
    for (const ConsentTerminal& descriptors : without) {
        settings.terminal = descriptors;
        auto outcome = install_extension_version(mcp, std::nullopt, false, settings);
        ASSERT_TRUE(outcome) << outcome.error().message;
        // The outcome is a success of its own kind and no error, so a caller can tell an open
        // question from a failed install and from a refusal by the user.
        EXPECT_EQ(outcome->kind, Kind::needs_consent);
    }
    // Nothing was printed even where one descriptor was a terminal, so no question is shown that
    // couldn't be answered.
    EXPECT_EQ(terminal.read_for(std::chrono::milliseconds(50)), "");
    EXPECT_EQ(requests(), 0u);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // Agreed ahead of time, nobody is asked.
    settings.terminal = {terminal.terminal(), terminal.terminal()};
    // Both descriptors are now a real terminal on which no answer was typed, so an install that
    // asked in spite of the consent would wait here. The empty output checked next shows that the
    // question was left out altogether.
    EXPECT_EQ(install_extension_version(mcp, std::nullopt, true, settings)->kind, Kind::installed);
    EXPECT_EQ(terminal.read_for(std::chrono::milliseconds(50)), "");
}

}  // namespace
}  // namespace kiv::testing
