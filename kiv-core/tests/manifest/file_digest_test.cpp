/*
 * Pins the bytes that go into a digest of project files, and which paths count for the project's
 * checksum or as a report's template. The digest tests build the expected bytes by hand and hash
 * them, so a change of layout shows up as a different digest.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/manifest/file_digest.h"
#include "kiv-core/src/manifest/report_files.h"
#include "kiv-core/tests/temp_project.h"
#include "lib/digest/sha256.h"

namespace kiv::testing {
namespace {

TEST(DigestFiles, HashesPathsLengthsAndBytesInPathOrder) {
    TempProject p;
    p.file("b.sql", "select 1").file("a.yml", "");
    using namespace std::string_literals;
    // Each record is the path, a zero byte and 1 or 0 for present or missing. A present file adds
    // its length as eight bytes, lowest first, and its content: `select 1` has length 8. The `s`
    // suffix keeps the zero bytes, where a plain literal would end.
    const std::string expected = "a.yml\0\1"s + std::string(8, '\0') + "b.sql\0\1"s + "\x08"s +
                                 std::string(7, '\0') + "select 1" + "gone.sql\0\0"s;
    EXPECT_EQ(digest_files(p.root(), {"gone.sql", "b.sql", "a.yml"}), digest::sha256_hex(expected));
    EXPECT_EQ(digest_files(p.root(), {}), digest::sha256_hex(""));
}

TEST(DigestFiles, AMissingFileDiffersFromAnEmptyOneAndAFolderCountsAsMissing) {
    TempProject p;
    p.folder("dir");
    const std::string missing = digest_files(p.root(), {"x.sql"});
    // The explicit length 5 keeps both zero bytes: the separator and the mark for missing.
    EXPECT_EQ(digest_files(p.root(), {"dir"}), digest::sha256_hex(std::string("dir\0\0", 5)));
    p.file("x.sql", "");
    EXPECT_NE(digest_files(p.root(), {"x.sql"}), missing);
}

TEST(ProjectChecksumFile, TakesYamlMacrosLookupsAndReportSql) {
    // Folder names count only at the root and in exact case. `macros/` takes even a text file,
    // while `reports/` needs a lower-case `.sql` or YAML ending.
    const std::pair<const char*, bool> cases[] = {
        {"kiv_project.yml", true},  {"reports/a/b.yaml", true},  {"macros/m.sql", true},
        {"macros/notes.txt", true}, {"lookups/l.csv", true},     {"reports/a.sql", true},
        {"reports/a.SQL", false},   {"templates/t.html", false}, {"a.sql", false},
        {"x/reports/a.sql", false}, {"README.yml.txt", false},   {"Macros/m.sql", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(is_project_checksum_file(path), expected) << path;
}

TEST(TemplateFiles, RootFileThenTemplatesFolderThenTheNameItself) {
    TempProject p;
    p.file("root.html", "").file("templates/root.html", "").file("templates/header.html", "");
    // Folders with a matching name in both places must be passed over, which leaves the name
    // itself.
    p.folder("templates/dir.html");
    p.folder("dir.html");
    const std::pair<const char*, const char*> cases[] = {
        {"root.html", "root.html"},
        {"header.html", "templates/header.html"},
        {"nowhere.html", "nowhere.html"},
        {"dir.html", "dir.html"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(template_files(p.root(), name), expected) << name;
}

}  // namespace
}  // namespace kiv::testing
