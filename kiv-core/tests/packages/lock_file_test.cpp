/*
 * Exercises the text form of the lock in both directions: YAML text goes through `parse_lock_text`
 * into a `Lock`, and `lock_text` turns it back into text. Reading is lenient about headers,
 * comments, unknown keys and YAML style, while writing has one fixed layout, so written text is
 * compared byte for byte. Refused input is checked by a piece of its message. The last test and
 * part of the empty-lock test go through `read_lock_file` and `write_lock_file`, which take the
 * project folder and not the path of the lock itself.
 */
#include "kiv-core/src/packages/lock_file.h"

#include <gtest/gtest.h>

#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

const std::string header_line = std::string(lock_header) + "\n";
// Letters only, so the writer leaves it unquoted. A value of digits alone would come back in
// quotes, as `"0123"` does below.
const std::string sha_a(64, 'a');
// 40 hexadecimal digits, the shorter of the two lengths a commit may have; 64 is the other.
const std::string commit_1 = "0123456789abcdef0123456789abcdef01234567";

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The streamed
// `lock.error()` is evaluated only when the check fails, which is the only time there is an error
// to read. A failed parse then yields an empty `Lock`, so the caller's own checks still run.
Lock parsed_lock(const std::string& text) {
    auto lock = parse_lock_text(text);
    EXPECT_TRUE(lock) << text << "\n" << lock.error().message;
    return lock.value_or(Lock{});
}

// The empty fallback can't pass for a real result: even an empty lock is written with its header.
std::string written(const Lock& lock) {
    auto text = lock_text(lock);
    EXPECT_TRUE(text) << text.error().message;
    return text.value_or("");
}

TEST(LockFile, WritesTheFixedLayoutAndReadsItBack) {
    // Serves as both input and expected output, so it has to be in the writer's own form already:
    // sections in the order `plugins`, `packages`, `local`, entries sorted by name, list items
    // level with their key, and quotes only around values that plain YAML would read differently,
    // such as `"2024"` or a text containing `: `.
    const std::string text = header_line +
                             "plugins:\n"
                             "  duckdb:\n"
                             "    version: 1.4.0-rc.1+b7\n"
                             "    sha256:\n"
                             "      linux-x86_64: " +
                             sha_a +
                             "\n"
                             "      windows-x86_64: \"0123\"\n"
                             "    from: github:acme/kiv-duckdb\n"
                             "    provides:\n"
                             "    - source/duckdb\n"
                             "    - format/parquet\n"
                             "  pg:\n"
                             "    version: 2.0.0\n"
                             "    sha256: " +
                             sha_a +
                             "\n"
                             "packages:\n"
                             "  Zeta:\n"
                             "    git: \"https://example.com/a b: c.git\"\n"
                             "    revision: \"2024\"\n"
                             "    commit: " +
                             commit_1 +
                             "\n"
                             "  alpha:\n"
                             "    git: file:///srv/alpha\n"
                             "    revision: v1\n"
                             "    commit: " +
                             std::string(64, 'f') +
                             "\n"
                             "local:\n"
                             "  office: ../plugins/office\n";
    Lock lock = parsed_lock(text);
    // Stops the test here if an entry was lost; the `at` calls below would throw instead.
    ASSERT_EQ(lock.plugins.size(), 2u);
    const LockedPlugin& duckdb = lock.plugins.at("duckdb");
    EXPECT_EQ(semver::version_text(duckdb.version), "1.4.0-rc.1+b7");
    // The quoted `0123` keeps its leading zero, which a pass through a number would drop.
    EXPECT_EQ(duckdb.sha256, (Checksums{{"linux-x86_64", sha_a}, {"windows-x86_64", "0123"}}));
    EXPECT_EQ(duckdb.from, "github:acme/kiv-duckdb");
    ASSERT_EQ(duckdb.provides.size(), 2u);
    EXPECT_EQ(plugin_id_text(duckdb.provides[1]), "format/parquet");
    // A lone checksum that names no platform is held under the empty key, so both forms share one
    // type.
    EXPECT_EQ(lock.plugins.at("pg").sha256, (Checksums{{"", sha_a}}));
    EXPECT_EQ(lock.plugins.at("pg").from, std::nullopt);
    EXPECT_EQ(lock.packages.at("Zeta").git, "https://example.com/a b: c.git");
    EXPECT_EQ(lock.packages.at("Zeta").revision, "2024");
    EXPECT_EQ(lock.local.at("office"), "../plugins/office");
    // Zeta before alpha: byte order, upper case first.
    EXPECT_EQ(written(lock), text);
}

TEST(LockFile, AnEmptyLockIsTheHeaderAndAnEmptyMap) {
    // Sections without entries are left out. With none left, `{}` keeps the document a map.
    EXPECT_EQ(written(Lock{}), header_line + "{}\n");
    EXPECT_EQ(parsed_lock(header_line + "{}\n"), Lock{});

    TempFolder project;
    // Read before anything is written: a project without a lock file gives an empty lock and not
    // an error.
    auto missing = read_lock_file(project.path());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, Lock{});
    ASSERT_TRUE(write_lock_file(project.path(), Lock{}));
    EXPECT_EQ(read_file(project / "kiv.lock"), header_line + "{}\n");
}

TEST(LockFile, ReadsWhatOtherWritersLeave) {
    const std::string package =
        "packages:\n  u:\n    git: g\n    revision: r\n    commit: " + commit_1 + "\n";
    const Lock expected = parsed_lock(package);
    // The cases below compare with this parsed value. Without this check, a parser that dropped
    // the entry would give an empty lock on both sides and every comparison would pass.
    ASSERT_EQ(expected.packages.size(), 1u);
    struct Case {
        const char* what;
        std::string text;
    };
    for (const Case& c : {
             Case{"no header", package},
             Case{"a byte-order mark", "\xEF\xBB\xBF" + header_line + package},
             Case{"comments and an unknown top-level key", "# x\nextra: [1, 2]\n" + package + "# end\n"},
             Case{"empty sections", "plugins:\nlocal: ~\n" + package},
             Case{"an unknown key in an entry", package + "    note: later\n"},
             Case{"flow style", "{packages: {u: {git: g, revision: r, commit: '" + commit_1 + "'}}}\n"},
         }) {
        EXPECT_EQ(parsed_lock(c.text), expected) << c.what;
    }
    // No text, only a comment, and null all mean an empty lock, and so does a null section. Null
    // is recognised even in mixed case, as in `nULL`.
    for (const char* empty : {"", "# only a comment\n", "~\n", "null\n", "nULL\n", "plugins: NULL\n"}) {
        EXPECT_EQ(parsed_lock(empty), Lock{}) << empty;
    }
    // Numbers keep the text they were written as: a commit id of digits alone stays that id.
    const std::string digits(40, '1');
    EXPECT_EQ(parsed_lock("packages:\n  u:\n    git: g\n    revision: 2024\n    commit: " + digits + "\n")
                  .packages["u"],
              (LockedPackage{"g", "2024", digits}));
    // Unknown keys and empty sections are gone at the next write.
    EXPECT_EQ(written(parsed_lock("plugins:\n" + package + "    note: later\n")), header_line + package);
}

TEST(LockFile, ChecksumForms) {
    const std::string entry = "plugins:\n  p:\n    version: 1.0.0\n    sha256:";
    struct Case {
        // Appended directly after `sha256:` in `entry`, so a single value begins with a space and
        // a map with a line break.
        std::string sha256;
        Checksums expected;
        // What follows `sha256:` when the lock is written again, with its final line break.
        std::string written;
    };
    // `1.50` must not shrink to `1.5`, and number-like checksums gain quotes on writing so that
    // they stay text. A map whose only key is empty equals a single checksum and is written back
    // as one.
    for (const Case& c : {
             Case{" abc", {{"", "abc"}}, " abc\n"},
             Case{" 42", {{"", "42"}}, " \"42\"\n"},
             Case{" 1.50", {{"", "1.50"}}, " \"1.50\"\n"},
             Case{"\n      linux-x86_64: abc", {{"linux-x86_64", "abc"}}, "\n      linux-x86_64: abc\n"},
             Case{"\n      '': abc", {{"", "abc"}}, " abc\n"},
         }) {
        Lock lock = parsed_lock(entry + c.sha256 + "\n");
        EXPECT_EQ(lock.plugins["p"].sha256, c.expected) << c.sha256;
        EXPECT_EQ(written(lock), header_line + entry + c.written) << c.sha256;
    }
}

TEST(LockFile, RefusesWhatItCannotHold) {
    const std::string plugin = "plugins:\n  p:\n    version: 1.0.0\n";
    const std::string package = "packages:\n  u:\n    git: g\n    revision: r\n";
    struct Case {
        std::string text;
        // A piece of the expected message, found anywhere in it; several cases leave out the
        // position or the start.
        std::string message;
    };
    for (const Case& c : {
             Case{plugin + "    sha256: true\n",
                  "plugin package `p` `sha256`: expected checksums by platform, or one checksum, found a "
                  "boolean at line 4, column 13"},
             Case{plugin + "    sha256: [a]\n", "checksums by platform, or one checksum, found a list"},
             Case{plugin, "plugin package `p`: missing key `sha256` at line 3"},
             Case{package, "package `u`: missing key `commit`"},
             Case{package + "    commit: main\n", "`commit` must be 40 or 64 hexadecimal digits at line 5"},
             Case{package + "    commit: \"-" + std::string(39, 'a') + "\"\n",
                  "must be 40 or 64 hexadecimal"},
             Case{plugin + "    version: 1.0.1\n    sha256: a\n", "duplicate key `version`"},
             Case{package + "    commit: " + commit_1 + "\n  u:\n", "duplicate key `u`"},
             Case{plugin + "    sha256: a\n---\n{}\n", "second document"},
             Case{"plugins:\n  p:\n    version: v1.0.0\n    sha256: a\n", "isn't a semantic version"},
             Case{plugin + "    sha256: a\n    provides: [duckdb]\n", "isn't `<kind>/<name>`"},
             Case{plugin + "    sha256: a\n    from: true\n", "`from`: expected a string, found a boolean"},
             Case{"local:\n  office: [a]\n",
                  "local plugin package `office`: expected a string, found a list"},
             Case{"plugins: [a]\n", "`plugins`: expected a map, found a list"},
             Case{"- a\n", "the lock: expected a map, found a list"},
             Case{"a: [\n", "at line"},
         }) {
        auto lock = parse_lock_text(c.text);
        // Ends the test when a text is accepted, since the next line reads an error that wouldn't
        // exist.
        ASSERT_FALSE(lock) << c.text;
        EXPECT_NE(lock.error().message.find(c.message), std::string::npos) << lock.error().message;
    }
}

TEST(LockFile, FileErrorsNameTheLockAndAFailedWriteKeepsTheOldFile) {
    TempFolder project;
    write_file(project / "kiv.lock", "plugins: [a]\n");
    auto broken = read_lock_file(project.path());
    ASSERT_FALSE(broken);
    // `rfind` with position 0 matches only at the start, so this checks a prefix: the file's name
    // comes before the parser's own message.
    EXPECT_EQ(broken.error().message.rfind("kiv.lock: `plugins`: expected a map", 0), 0u)
        << broken.error().message;

    // A folder in the lock's place exists but can't be read as a file. It must give an error,
    // unlike an absent lock, which reads as empty.
    fs::create_directories(project / "folder/kiv.lock");
    auto unreadable = read_lock_file(project / "folder");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "kiv.lock: Is a directory");

    // A parent that is a file: the write fails before anything replaces the old lock.
    write_file(project / "file", "x");
    auto failed = write_lock_file(project / "file", Lock{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "kiv.lock: Not a directory");
    // `folder/kiv.lock` is still the directory made above. The write has to fail and leave it in
    // place.
    auto replaced = write_lock_file(project / "folder", Lock{});
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(fs::is_directory(project / "folder/kiv.lock"));
}

}  // namespace
}  // namespace kiv
