// Installing a release over a copy of kiv: the SHA256SUMS lines, the files taken from the zip, the
// replacement in the executable's folder, and every failure on the way, after which the old
// program is still there and runs.

#include "kiv-core/src/update/install_release.h"

#include <gtest/gtest.h>

#include "kiv-core/src/update/release_archive.h"
#include "kiv-core/src/update/release_checksums.h"
#include "kiv-core/src/update/replace_executable.h"
#include "kiv-core/tests/process_fixtures.h"
#include "kiv-core/tests/update/update_fixture.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using zip::testing::write_zip;
using zip::testing::WrittenEntry;

// These tests climb from parsing text and reading a zip to a swap inside a folder, then to a whole
// install against a fake server. ReplaceExecutableTest puts a copy in place and keeps its receipt
// before each test body. InstallReleaseTest inherits that state, so expect_untouched serves the
// failures of both. Replacements that need a limited process go through replaced_in_child, after
// which the parent inspects the folder. Failures are told apart by their message text, so a change
// of wording in the update code has to be made here as well.
const std::string digest_a = std::string(64, 'a');
// Differs from digest_a, so taking the wrong line shows up as the wrong digest.
const std::string digest_b = std::string(64, 'b');

// An entry is a digest, white space, optional asterisks and the exact name, all on one line, with
// white space allowed after the name. The name's case counts. A space between asterisk and name,
// the "SHA256 (name) = digest" form and a digest on a line of its own give nullopt, not an error.
TEST(ReleaseChecksums, FindsTheFirstLineOfTheFileName) {
    const std::string name = "kiv-0.4.5-linux-x86_64.zip";
    // Sixteen characters four times make the 64 hex digits of a SHA-256; the case that uses them
    // expects the digest back in lower case.
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    // In the longest list the name stands on two lines, first with digest_a and then with
    // digest_b, and digest_a must win. Its first lines end in \r\n, so a carriage return must not
    // be taken as part of the name.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {digest_a + "  " + name + "\n", digest_a},
        {upper + "  *" + name + "\n", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
        {digest_a + " **" + name, digest_a},
        {"\n" + digest_b + "  other.zip\r\n" + digest_a + "  " + name + "\r\n" + digest_b + "  " + name +
             "\n",
         digest_a},
        {digest_a + "\t " + name + " \t", digest_a},
        {digest_a + "\xC2\xA0" + name, digest_a},  // a no-break space is white space too
        {digest_a + "  KIV-0.4.5-LINUX-X86_64.ZIP\n", std::nullopt},
        {"SHA256 (" + name + ") = " + digest_a + "\n", std::nullopt},
        {digest_a + "\n" + name + "\n", std::nullopt},
        {digest_a + "  * " + name + "\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [list, expected] : cases) EXPECT_EQ(find_checksum_entry(list, name), expected) << list;
}

// Owns its bytes, so it stays valid after the ReleaseFiles it was read from is gone. The receipt
// is empty both when the archive has none and when the one there is damaged.
struct ExtractedFiles {
    std::string executable;
    std::optional<std::string> receipt;
};

// The executable and the receipt of a release archive, each whole, or the failure of either.
base::Result<ExtractedFiles> extract_release_executable(std::string_view archive) {
    // A failure here or in the writing below is passed on unchanged, so the cases can compare the
    // exact message.
    auto files = ReleaseFiles::open(archive);
    if (!files) return std::unexpected(files.error());
    ExtractedFiles extracted{"", files->receipt()};
    // The executable arrives through a callback, possibly in several pieces, so each is appended
    // in order. The callback reports success every time; an error can then only come from the
    // archive side.
    auto written = files->write_executable([&](std::string_view piece) -> base::Result<void> {
        extracted.executable.append(piece);
        return {};
    });
    // Pieces gathered before the failure are dropped with extracted, so a caller never sees half
    // an executable.
    if (!written) return std::unexpected(written.error());
    return extracted;
}

// A new executable of these bytes, in one piece.
NewExecutable bytes_of(const std::string& bytes) {
    // The string is captured by copy, so the returned function doesn't depend on the caller's
    // string living on. The result of write is handed back, which lets a failed write reach the
    // replacement.
    return [bytes](const ExecutableWriter& write) { return write(bytes); };
}

// Accepts whatever file was written, for the tests that aren't about the check before the swap.
base::Result<void> any_file(const fs::path&) { return {}; }

// Entry paths are simplified first, then judged by their last part. Entries that leave the root,
// links, devices and damaged files don't count as candidates; two that remain under one name are
// an error instead of a choice.
TEST(ReleaseArchive, TakesTheOneFileOfEachNameBySafePath) {
    const std::string program = program_script("0.4.5");
    struct Case {
        const char* name;
        std::vector<WrittenEntry> entries;
        std::string expected;  // the executable, or the error
        // Left out, it means none is expected: a success that does find a receipt fails the case.
        std::optional<std::string> receipt = std::nullopt;
    };
    // The modes are POSIX file modes in octal: 0120777 is a symbolic link, 0020644 a character
    // device and 0100755 a regular file. The path a/../../kiv enters a, leaves it and then climbs
    // above the root, so it is dropped, while /opt/./x/../kiv comes down to opt/kiv. Setting crc32
    // to 1 makes the stored checksum disagree with the data: for the executable that ends in an
    // error, for the receipt only in having none.
    const std::vector<Case> cases = {
        {"at the root", {{.name = "kiv", .data = program}}, program},
        {"in a folder with its receipt",
         {{.name = "kiv-0.4.5/kiv", .data = program}, {.name = "kiv-0.4.5/kiv-receipt.json", .data = "{}"}},
         program,
         "{}"},
        {"after a folder of that name",
         {{.name = "kiv/", .data = ""}, {.name = "kiv/kiv", .data = program, .deflate = false}},
         program},
        // Which one would be meant is left open.
        {"two of them",
         {{.name = "a/kiv", .data = program}, {.name = "b/kiv", .data = "second"}},
         "the update failed: the archive holds more than one kiv"},
        {"two receipts",
         {{.name = "kiv", .data = program},
          {.name = "kiv-receipt.json", .data = "{}"},
          {.name = "x/kiv-receipt.json", .data = "{}"}},
         "the update failed: the archive holds more than one kiv-receipt.json"},
        // A link's data is its target's path, and a device has none.
        {"only links and devices",
         {{.name = "kiv", .data = "/bin/sh", .unix_mode = 0120777}, {.name = "b/kiv", .unix_mode = 0020644}},
         "the update failed: the archive has no kiv"},
        {"a file beside a link",
         {{.name = "kiv", .data = "/bin/sh", .unix_mode = 0120777},
          {.name = "b/kiv", .data = program, .unix_mode = 0100755},
          {.name = "kiv-receipt.json", .data = "../etc/passwd", .unix_mode = 0120777}},
         program},
        {"an absolute path simplified", {{.name = "/opt/./x/../kiv", .data = program}}, program},
        {"never above the root",
         {{.name = "../kiv", .data = "outside"},
          {.name = "a/C:/kiv", .data = "drive"},
          {.name = "x/kiv", .data = program}},
         program},
        {"only outside the root",
         {{.name = "a/../../kiv", .data = program}},
         "the update failed: the archive has no kiv"},
        {"another name",
         {{.name = "kiv.exe", .data = program}, {.name = "bin/kiv2", .data = program}},
         "the update failed: the archive has no kiv"},
        {"a damaged executable",
         {{.name = "kiv", .data = program, .crc32 = 1}},
         "the update failed: the archive has no kiv"},
        {"a damaged receipt is none",
         {{.name = "kiv", .data = program}, {.name = "kiv-receipt.json", .data = "{}", .crc32 = 1}},
         program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = write_zip(c.entries);
        auto files = extract_release_executable(bytes);
        // One field is enough for both outcomes. If a case meant to fail succeeds, the comparison
        // further down sets program bytes against an error text and fails too.
        if (!files) {
            EXPECT_EQ(files.error().message, c.expected);
            continue;
        }
        EXPECT_EQ(files->executable, c.expected);
        EXPECT_EQ(files->receipt, c.receipt);
    }
    // Zip signatures begin with these two letters, so a reader that looked no further would take
    // this for an archive.
    auto not_zip = extract_release_executable("PK not really");
    ASSERT_FALSE(not_zip);
    // Only the start is compared, which leaves the detail after it free to change.
    EXPECT_TRUE(not_zip.error().message.starts_with("the update failed: bad archive: "))
        << not_zip.error().message;
}

// The last extension gives way to .old, and a name without one gains it. An executable already
// called kiv.old becomes kiv.old.old, since plain replacement would give back its own name and
// leave nowhere to keep the old program.
TEST(ReplaceExecutable, ThePreviousNameReplacesTheExtension) {
    EXPECT_EQ(previous_executable_path("/opt/bin/kiv"), "/opt/bin/kiv.old");
    EXPECT_EQ(previous_executable_path("/opt/bin/kiv.exe"), "/opt/bin/kiv.old");
    EXPECT_EQ(previous_executable_path("/opt/bin/kiv.old"), "/opt/bin/kiv.old.old");
}

// The replacement's message in a child process, or "ok".
std::string replaced_in_child(const std::function<base::Result<void>()>& replace, const ChildLimits& limits) {
    // The limits bind only the child, so the test process can still write and clean up. Changes to
    // the folder outlast the child and are inspected by the caller.
    return run_in_child(
        [&] {
            // Only text comes back from the child, so the result is reduced to its message. An
            // unexpected success gives "ok", which matches none of the expected messages.
            auto replaced = replace();
            return replaced ? std::string("ok") : replaced.error().message;
        },
        limits);
}

// Members are initialised in the order they are declared and each relies on an earlier one: the
// copy must be installed before its folder is taken, and the folder known before the receipt is
// read. Reordering them would use a path that isn't set yet. All of this happens during
// construction, so before any SetUp.
class ReplaceExecutableTest : public UpdateTest {
  protected:
    fs::path executable = install_copy("bin/kiv");
    fs::path bin = executable.parent_path();
    // The dereference relies on install_copy writing a receipt when none is passed. The text is
    // kept now because the tests may replace the file.
    std::string old_receipt = *read_file(bin / "kiv-receipt.json");

    // The old program is in place, runs, and nothing else was left beside it.
    void expect_untouched() const {
        // Running it shows more than the name in the folder would: the file is complete and still
        // has its execute permission.
        EXPECT_EQ(run_program(executable), "kiv 0.4.4\n");
        EXPECT_EQ(entries(bin), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
        // Catches a receipt swapped ahead of a program that then failed, provided the new
        // receipt's text differs from the old one.
        EXPECT_EQ(read_file(bin / "kiv-receipt.json"), old_receipt);
    }
};

TEST_F(ReplaceExecutableTest, ReplacesKeepingTheModeAndRemovesTheOldCopy) {
    // Unlike the common 0755, this mode gives others nothing, so finding it again afterwards means
    // it was carried over from the old file.
    fs::permissions(executable, static_cast<fs::perms>(0750));
    // This occupies the name that previous_executable_path gives for the old program, so the
    // replacement has to cope with a leftover there.
    write_file(bin / "kiv.old", "left from an earlier update");
    auto replaced = replace_running_executable(bin, executable, bytes_of(program_script("0.4.5")), any_file,
                                               release_receipt(", \"n\": 2"));
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(run_program(executable), "kiv 0.4.5\n");
    // perms::all covers the nine read, write and execute bits, so set-user-ID, set-group-ID and
    // sticky bits aren't compared.
    EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
    EXPECT_EQ(read_file(bin / "kiv-receipt.json"), release_receipt(", \"n\": 2"));
    EXPECT_EQ(entries(bin), (std::set<std::string>{"kiv", "kiv-receipt.json"}));

    // Without a receipt in the archive the one there stays.
    ASSERT_TRUE(replace_running_executable(bin, executable, bytes_of(program_script("0.4.6")), any_file,
                                           std::nullopt));
    // A second replacement in the same folder also shows that the first one left nothing that
    // blocks the next.
    EXPECT_EQ(run_program(executable), "kiv 0.4.6\n");
    EXPECT_EQ(read_file(bin / "kiv-receipt.json"), release_receipt(", \"n\": 2"));
}

// An update killed part-way leaves the new executable or the receipt under a temporary name; the
// next one removes those of processes that are gone and nothing else of the folder.
TEST_F(ReplaceExecutableTest, RemovesWhatAKilledUpdateLeft) {
    // Both process ids become part of file names, which is how an update can tell whose leftovers
    // it is looking at.
    const std::string gone = std::to_string(dead_pid());
    // The parent is sure to exist while this test runs, so its files must count as those of an
    // update still under way.
    const std::string running = std::to_string(::getppid());  // this process's own name is the update's
    // Two name patterns for the process that is gone, the same two for the running one, and a
    // .tool.json file that is built like the receipt's temporary name. Only the first two may go;
    // the last stays although its process is gone, because the name has to match as well.
    for (const std::string& name :
         {".kiv-update-" + gone + ".tmp", ".kiv-receipt.json." + gone + ".abcd.tmp",
          ".kiv-update-" + running + ".tmp", ".kiv-receipt.json." + running + ".abcd.tmp",
          ".tool.json." + gone + ".abcd.tmp"})
        write_file(bin / name, "left");
    ASSERT_TRUE(replace_running_executable(bin, executable, bytes_of(program_script("0.4.5")), any_file,
                                           std::nullopt));
    EXPECT_EQ(entries(bin),
              (std::set<std::string>{"kiv", "kiv-receipt.json", ".kiv-update-" + running + ".tmp",
                                     ".kiv-receipt.json." + running + ".abcd.tmp",
                                     ".tool.json." + gone + ".abcd.tmp"}));
}

TEST_F(ReplaceExecutableTest, AFullDiskLeavesTheOldProgram) {
    // 64 << 10 is 65,536 bytes of padding, far above the 4,096 the child may write, so the write
    // breaks off part-way.
    const std::string large = program_script("0.4.5") + std::string(64 << 10, '#');
    // A limit on file size stands in for the full disk: writing fails in the middle with "File too
    // large". It is set in a child because it would hold for every file the test process writes.
    const std::string message = replaced_in_child(
        [&] {
            return replace_running_executable(bin, executable, bytes_of(large), any_file, release_receipt());
        },
        {.file_size_limit = 4096});
    EXPECT_EQ(message, "the update failed: can't write to " + bin.string() + ": File too large");
    expect_untouched();
}

TEST_F(ReplaceExecutableTest, AnUnwritableFolderIsNamedAndLeavesTheOldProgram) {
    // The child without privileges must be able to pass through the root to reach bin. Otherwise
    // the failure would come from the path and not from writing to the folder.
    fs::permissions(root(), static_cast<fs::perms>(0755));
    // Reading and entering stay allowed and only creating or renaming entries is barred, so the
    // old program can still be found.
    fs::permissions(bin, static_cast<fs::perms>(0555));
    // Root may write whatever the mode says, so the replacement runs without privileges in case
    // the tests are run as root.
    const std::string message = replaced_in_child(
        [&] {
            return replace_running_executable(bin, executable, bytes_of(program_script("0.4.5")), any_file,
                                              release_receipt());
        },
        {.unprivileged = true});
    // Given back before the comparisons, so the folder can be changed again even if one of them
    // fails.
    fs::permissions(bin, static_cast<fs::perms>(0755));
    EXPECT_EQ(message,
              "the update failed: can't write to " + bin.string() +
                  " (permission denied); re-run with the permissions needed to change it (for example "
                  "with sudo)");
    expect_untouched();
}

// No child is needed here: a folder with something in it blocks the step for every user, root
// included.
TEST_F(ReplaceExecutableTest, AFailedRenameRemovesTheTemporaryFile) {
    // A folder in the place of kiv.old can't be removed, nor can the program be kept under its name.
    write_file(bin / "kiv.old" / "x", "");
    auto replaced = replace_running_executable(bin, executable, bytes_of(program_script("0.4.5")), any_file,
                                               release_receipt());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message,
              "the update failed: can't write to " + bin.string() + ": File exists");
    // The obstacle is the test's own and has to go first, as expect_untouched compares the full
    // set of names in the folder.
    fs::remove_all(bin / "kiv.old");
    expect_untouched();
}

// The check sees the whole new file where it lies before the swap; its refusal removes it.
TEST_F(ReplaceExecutableTest, ARefusedExecutableIsRemovedAndTheOldOneStays) {
    // Filled by the check, so it stays empty if the replacement never calls the check.
    std::string seen;
    auto replaced = replace_running_executable(
        bin, executable, bytes_of(program_script("0.4.5")),
        [&](const fs::path& written) -> base::Result<void> {
            // Running the file from where it lies proves that it is fully written, closed and
            // executable before the swap.
            seen = run_program(written);
            return base::fail("refused");
        },
        release_receipt(", \"n\": 2"));
    ASSERT_FALSE(replaced);
    // The check's message arrives as it is, without "the update failed: " in front.
    EXPECT_EQ(replaced.error().message, "refused");
    EXPECT_EQ(seen, "kiv 0.4.5\n");
    expect_untouched();
}

// Adds the steps that come before the swap: listing the releases, picking one by its tag and
// handing it to install_release with the key and clock of the settings.
class InstallReleaseTest : public ReplaceExecutableTest {
  protected:
    base::Result<void> install(const std::string& tag = "v0.4.5") {
        auto releases = list_program_releases(test_repository);
        if (!releases) return std::unexpected(releases.error());
        for (const ProgramRelease& release : *releases) {
            // The tag is compared as exact text, so a test has to pass it with its v.
            if (release.tag_name == tag)
                return install_release(executable, release, settings.release_key, settings.clock);
        }
        // This text matches no expected installation error, so a mistaken tag can't pass for one.
        return base::fail("no release " + tag);
    }
};

TEST_F(InstallReleaseTest, DownloadsChecksAndReplaces) {
    serve({published_release("0.4.5")});
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(run_program(executable), "kiv 0.4.5\n");
    EXPECT_EQ(entries(bin), (std::set<std::string>{"kiv", "kiv-receipt.json"}));
    // The checksum list, its signature and the archive, each with GitHub's header for raw bytes.
    const std::vector<LoggedRequest> requests = github->requests();
    // Fatal, because the loop below indexes up to 3. Request 0 is the listing that install()
    // makes; the three assets follow it.
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i : {1, 2, 3}) {
        EXPECT_TRUE(requests[i].target.starts_with("/repos/kiv-test/kiv/releases/assets/"))
            << requests[i].target;
        // Without this header GitHub's API answers an asset request with JSON about the asset.
        EXPECT_EQ(requests[i].header("Accept"), "application/octet-stream");
    }
}

// A release's assets: these, and a SHA256SUMS of the list with its signature.
std::map<std::string, std::string> with_signed_list(std::map<std::string, std::string> assets,
                                                    const std::string& list) {
    assets["SHA256SUMS"] = list;
    // The signature is made over the very list that is served. A list with a wrong or missing
    // entry therefore still passes the signature check, and the case fails at the later step it is
    // meant for.
    assets["SHA256SUMS.minisig"] = list_signature(list);
    return assets;
}

// All cases share one installed copy, so each also depends on the earlier ones having left it
// alone.
TEST_F(InstallReleaseTest, EachFailureLeavesTheOldProgram) {
    const std::string zip = release_zip("0.4.5");
    const std::string archive = archive_name("0.4.5");
    const std::string sums = checksum_line(zip, archive);
    // A valid zip listed with its true digest, so the install gets past the checksum and fails
    // only when looking for the program.
    const std::string zip_without_kiv = write_zip({{.name = "README", .data = "no program"}});
    struct Case {
        const char* name;
        TestRelease release;
        std::string expected;
        // How far the install got: 0 without a list to fetch, 1 when the list fails, 2 after the
        // list and its signature, 3 once the archive was fetched too. The broken download makes 5,
        // two for the list and its signature plus three tries at the archive.
        std::size_t asset_requests;
    };
    const std::vector<Case> cases = {
        {"no SHA256SUMS",
         {.tag = "v0.4.5", .assets = {{archive, zip}}},
         "release v0.4.5 has no SHA256SUMS",
         0},
        {"no line for the archive",
         {.tag = "v0.4.5",
          .assets = with_signed_list({{archive, zip}}, checksum_line(zip, "kiv-0.4.5-other.zip"))},
         "the update failed: SHA256SUMS of v0.4.5 has no entry for " + archive,
         2},
        {"no archive",
         {.tag = "v0.4.5", .assets = with_signed_list({}, sums)},
         "release v0.4.5 has no " + archive,
         2},
        {"a wrong digest",
         {.tag = "v0.4.5", .assets = with_signed_list({{archive, zip}}, digest_a + "  " + archive + "\n")},
         "the update failed: " + archive + " doesn't match its SHA256SUMS entry (expected " + digest_a +
             ", got " + digest::sha256_hex(zip) + ")",
         3},
        {"no program in the archive",
         {.tag = "v0.4.5",
          .assets = with_signed_list({{archive, zip_without_kiv}}, checksum_line(zip_without_kiv, archive))},
         "the update failed: the archive has no kiv",
         3},
        {"SHA256SUMS not found",
         {.tag = "v0.4.5",
          .assets = with_signed_list({{archive, zip}}, sums),
          .answers = {{"SHA256SUMS", {.status = 404}}}},
         "the update failed: can't download {origin}" + asset_target(1) + ": HTTP 404",
         1},
        // The server goes silent half-way through the archive, on each of the three tries.
        {"the download broken off",
         {.tag = "v0.4.5",
          .assets = with_signed_list({{archive, zip}}, sums),
          .answers = {{archive, {.body = std::string(zip.size(), 'z'), .stall_after = zip.size() / 2}}}},
         "the update failed: can't download {origin}" + asset_target(3) + ": no data for 1s (after 3 tries)",
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serving anew for each case also starts the request count again, which the comparison
        // below relies on.
        serve({c.release});
        auto installed = install();
        ASSERT_FALSE(installed);
        // The assets are numbered in name order: SHA256SUMS, its signature, the archive.
        std::string expected = c.expected;
        // The server's address is known only at run time, so the table holds a placeholder; the 8
        // below is the length of "{origin}".
        if (const std::size_t at = expected.find("{origin}"); at != std::string::npos)
            expected.replace(at, 8, github->origin());
        EXPECT_TRUE(installed.error().message.starts_with(expected)) << installed.error().message;
        EXPECT_EQ(asset_requests(), c.asset_requests);
        expect_untouched();
    }
}

}  // namespace
}  // namespace kiv::testing
