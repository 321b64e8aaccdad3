/*
 * Saves profiles into a profiles.yml through `save_profile` and compares the whole file
 * afterwards, since the file is edited as text and a user's own lines and comments have to
 * survive. The tests cover where a new block goes, which files are refused and left unchanged, and
 * how values are quoted. The last test closes the circle by reading the written file through
 * `load_profiles_file`, so the writer and the loader have to agree on names, types and text.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/init/profile_writer.h"
#include "kiv-core/src/load/profiles_file.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

FieldAnswers path_answer(std::string path) {
    FieldAnswers answers;
    answers.insert("path", std::move(path));
    return answers;
}

// The block as it stands inside a section, hence the indent of two. It has no `target:` line for
// the target `dev`, whereas the profile saved with `prod #1` further down gets one.
const std::string warehouse_block =
    "  warehouse:\n"
    "    targets:\n"
    "      dev:\n"
    "        type: duckdb\n"
    "        path: x.db\n";

// Saves the same profile into a file with the given text and returns the new text, or the error as
// text, so a refused case fails with a readable difference. The content is read into the returned
// string before `temp` goes out of scope.
std::string save_warehouse(const std::string& existing) {
    TempFolder temp;
    write_file(temp / "profiles.yml", existing);
    auto saved = save_profile(temp / "profiles.yml", ProfileKind::connection, "warehouse", "dev", "duckdb",
                              path_answer("x.db"));
    if (!saved) return "error: " + saved.error().message;
    return *read_file(temp / "profiles.yml");
}

// Neither `home` nor `.kiv` exists beforehand, so saving has to create both folders as well as the
// file.
TEST(ProfileWriter, AMissingFileAndFolderGetTheSectionAndTheBlock) {
    TempFolder temp;
    const fs::path path = temp / "home" / ".kiv" / "profiles.yml";
    ASSERT_TRUE(
        save_profile(path, ProfileKind::connection, "warehouse", "dev", "duckdb", path_answer("x.db")));
    EXPECT_EQ(read_file(path), "connections:\n" + warehouse_block);
}

// In a section with entries, the block goes after the last line that isn't blank, with one new
// blank line before it, and the blank lines already there stay behind it. In an empty section it
// goes straight under the header, with no blank line added.
TEST(ProfileWriter, InsertsAtTheEndOfItsSectionKeepingEveryOtherLine) {
    struct Case {
        std::string name;
        std::string existing;
        std::string expected;
    };
    // A following section shows where `connections` ends: the block has to land before it and not
    // at the end of the file.
    const std::string out_destination = "destinations:\n  out:\n    targets: {dev: {type: s3}}\n";
    // Without a usable header, a new section is added at the end: blank lines there are dropped
    // and one is put before the header, unless nothing else is in the file. Line breaks come out
    // as plain newlines, also for CRLF input, and a missing final one is added. The old name
    // `sources` is used only when there is no `connections` section.
    const Case cases[] = {
        {"two entries, then another section",
         "connections:\n  a:\n    targets:\n      dev: {type: x}\n  b:\n    targets:\n      dev: {type: "
         "y}\n\n" +
             out_destination,
         "connections:\n  a:\n    targets:\n      dev: {type: x}\n  b:\n    targets:\n      dev: {type: "
         "y}\n\n" +
             warehouse_block + "\n" + out_destination},
        {"an empty section", "connections:\n" + out_destination,
         "connections:\n" + warehouse_block + out_destination},
        {"an empty section with blank lines", "connections:  \n\n\n" + out_destination,
         "connections:  \n" + warehouse_block + "\n\n" + out_destination},
        {"comments in the first column belong to the section",
         "connections:\n  a: {targets: {dev: {type: x}}}\n# keep this\n\n# and this\n\n" + out_destination,
         "connections:\n  a: {targets: {dev: {type: x}}}\n# keep this\n\n# and this\n\n" + warehouse_block +
             "\n" + out_destination},
        {"the section last, with a blank tail",
         "# mine\nconnections:\n  a: {targets: {dev: {type: x}}}\n\n  \n",
         "# mine\nconnections:\n  a: {targets: {dev: {type: x}}}\n\n" + warehouse_block + "\n  \n"},
        {"no section: blank lines at the end go", out_destination + "\n \n\n",
         out_destination + "\nconnections:\n" + warehouse_block},
        {"no section in a file of comments", "# only a comment",
         "# only a comment\n\nconnections:\n" + warehouse_block},
        {"an empty file", "", "connections:\n" + warehouse_block},
        {"blank lines only", "\n\n", "connections:\n" + warehouse_block},
        {"the old section name", "sources:\n  a: {targets: {dev: {type: x}}}\n",
         "sources:\n  a: {targets: {dev: {type: x}}}\n\n" + warehouse_block},
        {"both names: connections is used",
         "sources:\n  a: {targets: {dev: {type: x}}}\nconnections:\n  b: {targets: {dev: {type: x}}}\n",
         "sources:\n  a: {targets: {dev: {type: x}}}\nconnections:\n  b: {targets: {dev: {type: x}}}\n\n" +
             warehouse_block},
        {"CRLF line breaks and no final one", "connections:\r\n  a: {targets: {dev: {type: x}}}\r\n# end",
         "connections:\n  a: {targets: {dev: {type: x}}}\n# end\n\n" + warehouse_block},
        {"a header with blanks after its colon", "connections: \t\n  a: {targets: {dev: {type: x}}}\n",
         "connections: \t\n  a: {targets: {dev: {type: x}}}\n\n" + warehouse_block},
        {"text that isn't YAML is still edited", "connections:\n  a: [\n",
         "connections:\n  a: [\n\n" + warehouse_block},
        {"an indented key of that name is no header", "x:\n  connections:\n",
         "x:\n  connections:\n\nconnections:\n" + warehouse_block},
    };
    // Whole texts are compared, so a change to any untouched line fails as well.
    for (const Case& c : cases) EXPECT_EQ(save_warehouse(c.existing), c.expected) << c.name;
}

TEST(ProfileWriter, RefusesANameItsSectionHoldsAndLeavesTheFile) {
    TempFolder temp;
    const fs::path path = temp / "profiles.yml";
    ASSERT_TRUE(
        save_profile(path, ProfileKind::connection, "warehouse", "dev", "duckdb", path_answer("x.db")));
    const std::string after_first = *read_file(path);
    // Another target and type don't help: the profile name alone decides, and a second target is
    // not merged into the existing profile.
    auto again = save_profile(path, ProfileKind::connection, "warehouse", "prod", "pg", {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "connection profile `warehouse` already exists in " + path.string());
    // The refusal must come before anything is written.
    EXPECT_EQ(read_file(path), after_first);

    // The same name as a destination is another profile.
    ASSERT_TRUE(save_profile(path, ProfileKind::destination, "warehouse", "dev", "s3", {}));
    auto destination_again = save_profile(path, ProfileKind::destination, "warehouse", "dev", "s3", {});
    ASSERT_FALSE(destination_again);
    EXPECT_EQ(destination_again.error().message,
              "destination profile `warehouse` already exists in " + path.string());
    // Without answers, a target holds just its type. The new section is set off from the earlier
    // one by a blank line.
    EXPECT_EQ(read_file(path),
              after_first + "\ndestinations:\n  warehouse:\n    targets:\n      dev:\n        type: s3\n");

    // Names under the old section count as connections too, and the message calls the profile a
    // connection although the file says `sources`.
    write_file(path, "sources:\n  old: {targets: {dev: {type: x}}}\n");
    auto old_section = save_profile(path, ProfileKind::connection, "old", "dev", "x", {});
    ASSERT_FALSE(old_section);
    EXPECT_EQ(old_section.error().message, "connection profile `old` already exists in " + path.string());
}

// All three texts hold a `connections` key for a YAML reader, but none has a line that is just the
// header. Adding another header would give the file the same key twice, so saving stops and asks
// for an edit by hand. Blanks or tabs after the colon are accepted, as the insertion cases show; a
// comment, a value or quotes are not.
TEST(ProfileWriter, ASectionWithoutAHeaderLineOfItsOwnStopsWithTheFileNamed) {
    TempFolder temp;
    const fs::path path = temp / "profiles.yml";
    for (const std::string existing :
         {"connections: # mine\n  a: {targets: {dev: {type: x}}}\n", "connections: {}\n",
          "'connections':\n  a: {targets: {dev: {type: x}}}\n"}) {
        write_file(path, existing);
        auto saved = save_profile(path, ProfileKind::connection, "warehouse", "dev", "duckdb", {});
        ASSERT_FALSE(saved) << existing;
        EXPECT_EQ(
            saved.error().message,
            path.string() +
                " has `connections` in a form that a profile can't be added to (the line must be "
                "`connections:` alone, in the first column); add the connection profile `warehouse` there "
                "by hand");
        // Checked for each form, since a partial edit would be worse than none.
        EXPECT_EQ(read_file(path), existing);
    }
}

TEST(ProfileWriter, AFileThatCantBeReadAsTextIsLeftAsItIs) {
    TempFolder temp;
    const fs::path path = temp / "profiles.yml";
    // The byte 0xFF can't occur in UTF-8, so this one byte makes the whole file unfit for editing
    // as text.
    write_file(path, "connections:\n  a: \xff\n");
    auto not_text = save_profile(path, ProfileKind::connection, "warehouse", "dev", "duckdb", {});
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().message,
              path.string() + " isn't UTF-8 text, so no profile can be added to it");
    EXPECT_EQ(read_file(path), "connections:\n  a: \xff\n");

    // A folder with the name of the file exists but can't be read as one, which must not be taken
    // for a missing file that may be created.
    fs::create_directories(temp / "folder" / "profiles.yml");
    auto folder =
        save_profile(temp / "folder" / "profiles.yml", ProfileKind::connection, "w", "dev", "d", {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message,
              "can't read " + (temp / "folder" / "profiles.yml").string() + ": Is a directory");

    // Here the parent is a plain file, so the path can't be reached. The message is the bare
    // system text, without the path that the two errors above carry.
    write_file(temp / "file", "");
    auto no_folder =
        save_profile(temp / "file" / "profiles.yml", ProfileKind::connection, "w", "dev", "d", {});
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().message, "Not a directory");
}

// Most of these texts would change their meaning if written plainly: false, null and yes can read
// as other types, 007 as a number, `#` as a comment and `: ` as a key separator. They have to be
// quoted, while db.example.com needs no quotes and the number 7 must not get them.
TEST(ProfileWriter, WrittenValuesReadBackThroughTheProfilesLoaderAsTyped) {
    TempFolder temp;
    FieldAnswers answers;
    answers.insert("host", "db.example.com");
    answers.insert("password", "{{ env_var('WAREHOUSE_PASSWORD') }}");
    answers.insert("read_only", "false");
    answers.insert("code", "007");
    answers.insert("nothing", "null");
    answers.insert("answer", "yes");
    answers.insert("hash", "#");
    answers.insert("colon", ": ");
    answers.insert("line", "a\nb");
    answers.insert("port", std::int64_t{7});
    // An answer named `type` takes the place of the type argument, so the file says other and not
    // duckdb, and it stands first although it was inserted last.
    answers.insert("type", "other");
    // Profile and target names need quoting as well: `my: db` contains a key separator, and the
    // part of `prod #1` after the blank would be a comment.
    ASSERT_TRUE(
        save_profile(temp / "profiles.yml", ProfileKind::connection, "my: db", "prod #1", "duckdb", answers));
    EXPECT_EQ(read_file(temp / "profiles.yml"),
              "connections:\n"
              "  \"my: db\":\n"
              "    target: \"prod #1\"\n"
              "    targets:\n"
              "      \"prod #1\":\n"
              "        type: other\n"
              "        host: db.example.com\n"
              "        password: \"{{ env_var('WAREHOUSE_PASSWORD') }}\"\n"
              "        read_only: \"false\"\n"
              "        code: \"007\"\n"
              "        nothing: \"null\"\n"
              "        answer: \"yes\"\n"
              "        hash: \"#\"\n"
              "        colon: \": \"\n"
              "        line: \"a\\nb\"\n"
              "        port: 7\n");
    // A second save into the same file, so that the loader has to find both sections.
    ASSERT_TRUE(save_profile(temp / "profiles.yml", ProfileKind::destination, "out", "dev", "s3", {}));

    Diagnostics diagnostics;
    // The environment is empty, yet loading must report nothing: the password comes back as its
    // template text, not as a looked-up value.
    SecretStore secrets(SecretStore::Environment{});
    const Profiles profiles = load_profiles_file({temp.path(), "--profiles-dir"}, diagnostics, secrets);
    // The streamed message is evaluated only when the expectation fails, so the first entry is not
    // accessed while the list is empty.
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.entries()[0].message;
    // The assertion stops the test here, because `at` would throw for a missing name.
    ASSERT_TRUE(profiles.connections.contains("my: db"));
    const Profile& profile = profiles.connections.at("my: db");
    EXPECT_EQ(profile.target, "prod #1");
    ASSERT_TRUE(profile.targets.contains("prod #1"));
    EXPECT_EQ(profile.targets.at("prod #1").type, "other");
    // The loader keeps `type` apart; every other value is the text or number it was given.
    EXPECT_EQ(nlohmann::json(profile.targets.at("prod #1").settings), nlohmann::json::parse(R"({
        "host": "db.example.com", "password": "{{ env_var('WAREHOUSE_PASSWORD') }}", "read_only": "false",
        "code": "007", "nothing": "null", "answer": "yes", "hash": "#", "colon": ": ", "line": "a\nb", "port": 7})"));
    ASSERT_TRUE(profiles.destinations.contains("out"));
    EXPECT_EQ(profiles.destinations.at("out").targets.at("dev").type, "s3");
}

}  // namespace
}  // namespace kiv
